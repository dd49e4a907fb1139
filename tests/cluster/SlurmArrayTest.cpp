// An archive split over a Slurm array job, as docs/cluster.md shows it, on a real one-node Slurm.
#include "LocalSlurm.h"

#include "HangCeiling.h"
#include "SpeechFixture.h"
#include "TempHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

constexpr int files = 12;
constexpr int tasks = 4;

const QStringList sentences = {
    "Good morning. The meeting starts now.", "The weather is fine today.",      "Please send the report by Friday.",
    "We will meet again next week.",         "The train leaves at nine.",        "Thank you all for coming today.",
};

QMap<QString, QByteArray> contents(const QString& root)
{
    QMap<QString, QByteArray> found;
    QDirIterator walk(root, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        QFile file(walk.next());
        if (file.open(QIODevice::ReadOnly))
            found.insert(QDir(root).relativeFilePath(file.fileName()), file.readAll());
    }
    return found;
}

// The batch script of docs/cluster.md, with the program, media and output folder as its arguments.
QString writeBatchScript(const QString& path)
{
    QFile script(path);
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n"
                 "exec \"$1\" transcribe --engine pocketsphinx --format txt,srt,json --skip-existing \\\n"
                 "  --shard \"$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT\" --out \"$3\" \"$2\"\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

TEST(SlurmArray, OutputsEqualOneRunOverTheSameFiles)
{
    TempHome home;
    const QString media = home.path() + "/archive";
    QDir().mkpath(media);
    for (int i = 0; i < files; ++i) {
        const Status spoken = SpeechFixture::speak(QString("%1/episode-%2.wav").arg(media).arg(i, 2, 10, QChar('0')),
                                                   sentences[i % sentences.size()]);
        ASSERT_FALSE(spoken) << spoken->description.toStdString();
    }
    const QString whole = home.path() + "/whole";
    const QString sharded = home.path() + "/sharded";
    QDir().mkpath(whole);
    QDir().mkpath(sharded);

    QProcess one;
    one.start(QStringLiteral(SCRIVORA_CLI), {"transcribe", "--engine", "pocketsphinx", "--format", "txt,srt,json",
                                             "--out", whole, media});
    ASSERT_TRUE(one.waitForFinished(hangCeilingMs));
    ASSERT_EQ(one.exitCode(), 0) << one.readAllStandardError().toStdString();

    LocalSlurm slurm(home.path() + "/slurm");
    ASSERT_EQ(slurm.problem(), QString()) << slurm.problem().toStdString();
    const QString script = writeBatchScript(home.path() + "/transcribe.sbatch");
    QString out, err;
    const int status = slurm.command("sbatch", {"--wait", "--parsable", QString("--array=0-%1").arg(tasks - 1),
                                                "--output=" + home.path() + "/task-%a.log", "--chdir=" + home.path(),
                                                script, QStringLiteral(SCRIVORA_CLI), media, sharded},
                                     &out, &err);
    QString taskLogs;
    for (int task = 0; task < tasks; ++task) {
        QFile log(QString("%1/task-%2.log").arg(home.path()).arg(task));
        if (log.open(QIODevice::ReadOnly))
            taskLogs += QString::fromUtf8(log.readAll());
    }
    ASSERT_EQ(status, 0) << err.toStdString() << taskLogs.toStdString() << slurm.logs().toStdString();

    const QMap<QString, QByteArray> expected = contents(whole);
    EXPECT_EQ(expected.size(), files * 3);
    EXPECT_EQ(contents(sharded), expected) << taskLogs.toStdString();
    for (int task = 0; task < tasks; ++task)
        EXPECT_TRUE(taskLogs.contains(QString("[1/%1]").arg(files / tasks))) << taskLogs.toStdString();
}

} // namespace
