/*
 * Plants two unfinished conversions and a finished one in a temporary home, starts the program and
 * polls the disk until the unfinished ones are gone. The program is then ended, and the finished
 * file must still be there.
 */
#include "HangCeiling.h"
#include "PrivateHome.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

void makeFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
}

} // namespace

// Parts of conversions that a killed instance left are removed when the program starts; finished files stay.
TEST(LeftoverPartsTest, TheProgramRemovesUnfinishedConversionsWhenItStarts)
{
    QTemporaryDir home;
    const QString audio = home.path() + "/share/Quillmark/data/audio/";
    const QStringList parts{audio + "a-audio.wav.Ab12Cd.part", audio + "b-audio.wav.Zz99Yy.part"};
    for (const QString& path : parts + QStringList{audio + "a-audio.wav"})
        makeFile(path);

    QProcess app;
    app.setProcessEnvironment(privateHomeEnvironment(home.path()));
    app.start(SCRIVORA_APP, {});
    ASSERT_TRUE(app.waitForStarted());
    const auto partsLeft = [&] {
        return std::count_if(parts.cbegin(), parts.cend(), [](const QString& path) { return QFile::exists(path); });
    };
    // Removal may come some time after the process has started, so the test polls; the deadline
    // turns a missing removal into a failed check instead of a hang.
    for (QDeadlineTimer deadline(hangCeilingMs); partsLeft() > 0 && !deadline.hasExpired();)
        QThread::msleep(50);
    app.terminate();
    // A program that does not end on request is killed, so it cannot outlive its temporary home.
    if (!app.waitForFinished(hangCeilingMs))
        app.kill();
    app.waitForFinished();

    EXPECT_EQ(partsLeft(), 0);
    EXPECT_TRUE(QFile::exists(audio + "a-audio.wav"));
}
