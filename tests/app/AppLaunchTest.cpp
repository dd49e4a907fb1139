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
    environment.insert("HOME", home.path());
    environment.insert("XDG_DATA_HOME", home.path() + "/share");
    environment.insert("XDG_CONFIG_HOME", home.path() + "/config");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("QT_QUICK_BACKEND", "software");
    app.setProcessEnvironment(environment);
    const QString picture = home.path() + "/window.png";
    app.start(SCRIVORA_APP, {"--screenshot", picture});
    ASSERT_TRUE(app.waitForFinished(60000));
    const QByteArray output = app.readAllStandardOutput() + app.readAllStandardError();
    ASSERT_EQ(app.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains("qrc:/")) << "QML warnings:\n" << output.toStdString();

    const QImage image(picture);
    EXPECT_EQ(image.size(), QSize(1200, 770));

    const QString log = home.path() + "/share/Quillmark/data/log/app.log";
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(log).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}
