/*
 * Launches the built program as a separate process with a temporary home and judges it from
 * outside, by exit code, output, picture and log file. One test covers a normal start, the other a
 * start that asks for a CPU backend that cannot be loaded. Both pass --screenshot and wait for the
 * program to end by itself.
 */
#include "HangCeiling.h"
#include "PrivateHome.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

// Starts the application itself offscreen and lets it save a picture of its main window.
TEST(AppLaunchTest, ShowsTheMainWindowAndLogsToItsOwnFile)
{
    QTemporaryDir home;
    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Moving the home and both XDG folders keeps the user's own data out of the run and puts the
    // log where the test looks for it.
    environment.insert("HOME", home.path());
    environment.insert("XDG_DATA_HOME", home.path() + "/share");
    environment.insert("XDG_CONFIG_HOME", home.path() + "/config");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("QT_QUICK_BACKEND", "software");
    app.setProcessEnvironment(environment);
    const QString picture = home.path() + "/window.png";
    app.start(SCRIVORA_APP, {"--screenshot", picture});
    ASSERT_TRUE(app.waitForFinished(hangCeilingMs));
    const QByteArray output = app.readAllStandardOutput() + app.readAllStandardError();
    ASSERT_EQ(app.exitCode(), 0) << output.toStdString();
    // QML warnings name their source by its qrc path and leave the exit code at 0, so the output
    // has to be searched.
    EXPECT_FALSE(output.contains("qrc:/")) << "QML warnings:\n" << output.toStdString();

    const QImage image(picture);
    EXPECT_EQ(image.size(), QSize(1200, 770));

    const QString log = home.path() + "/share/Quillmark/data/log/app.log";
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(log).constData(), &status), 0);
    // The mask drops the file type bits; 0600 lets just the owner read and write the log.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    QFile logFile(log);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(logFile.readAll().contains("ggml CPU backend: ")) << "the log names the instruction-set level";
}

// Without a ggml CPU backend for this processor the program says which one is missing and ends before
// any window.
TEST(AppLaunchTest, StopsNamingTheMissingCpuBackend)
{
    QTemporaryDir home;
    QProcess app;
    QProcessEnvironment environment = privateHomeEnvironment(home.path());
    environment.insert("SCRIVORA_GGML_CPU", "pentium");
    app.setProcessEnvironment(environment);
    const QString picture = home.path() + "/window.png";
    app.start(SCRIVORA_APP, {"--screenshot", picture});
    ASSERT_TRUE(app.waitForFinished(hangCeilingMs));
    const QByteArray output = app.readAllStandardOutput() + app.readAllStandardError();
    EXPECT_EQ(app.exitCode(), 1) << output.toStdString();
    EXPECT_TRUE(output.contains("No ggml CPU backend could be loaded: SCRIVORA_GGML_CPU=pentium")) << output.toStdString();
    EXPECT_TRUE(output.contains("libggml-cpu-pentium.so")) << output.toStdString();
    // No picture means that the program ended before it could save its window.
    EXPECT_FALSE(QFileInfo::exists(picture));
}
