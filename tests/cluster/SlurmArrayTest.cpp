// An archive split over a Slurm array job, as docs/cluster.md shows it, on a real one-node Slurm.
#include "GuideBlocks.h"
#include "LocalSlurm.h"

#include "HangCeiling.h"
#include "SpeechFixture.h"
#include "TempHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Twelve divides evenly over the three folder depths and the six sentences: each folder gets four
// files and each sentence is spoken twice.
constexpr int files = 12;

const QStringList sentences = {
    "Good morning. The meeting starts now.", "The weather is fine today.",      "Please send the report by Friday.",
    "We will meet again next week.",         "The train leaves at nine.",        "Thank you all for coming today.",
};

// Keys are paths relative to the root, so two trees under different roots compare equal when the
// same relative names hold the same bytes. A file that cannot be opened is left out, and so shows
// up as missing in the comparison.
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

// The Slurm script and submit line of the guide, run as it says, over an archive with sub-folders.
TEST(SlurmArray, TheGuidesScriptMatchesOneRunAndItsLogsNameEachTasksInputs)
{
    const QStringList blocks = guideBlocks(QStringLiteral(CLUSTER_GUIDE), "## Slurm: an array job");
    // Fatal, because both blocks are indexed straight after.
    ASSERT_EQ(blocks.size(), 2) << "the guide's Slurm section holds the script and the submit line";
    const QString& script = blocks[0];
    const QString& submit = blocks[1];

    TempHome home;
    const QString media = home.path() + "/archive";
    // The full paths are kept because the task logs are searched for them at the end.
    QStringList inputs;
    for (int i = 0; i < files; ++i) {
        // A third of the files at each depth: the archive, a year, a month.
        const QString folder = QStringList{media, media + "/2019", media + "/2019/05"}[i % 3];
        QDir().mkpath(folder);
        // The number is padded to two digits, episode-00 to episode-11, and is unique across the
        // folders, so no input's name can be mistaken for another's in a log.
        inputs << QString("%1/episode-%2.wav").arg(folder).arg(i, 2, 10, QChar('0'));
        const Status spoken = SpeechFixture::speak(inputs.last(), sentences[i % sentences.size()]);
        ASSERT_FALSE(spoken) << spoken->description.toStdString();
    }
    const QString whole = home.path() + "/whole";
    const QString sharded = home.path() + "/sharded";
    QDir().mkpath(whole);
    QDir().mkpath(sharded);

    // The reference: one process does the whole archive with the same engine and model as the
    // array job, and its output tree is what the tasks together must reproduce.
    QProcess one;
    one.start(QStringLiteral(SCRIVORA_CLI), {"transcribe", "--engine", "pocketsphinx", "--model", "apple_on_device", "--format",
                                             "txt,srt,json", "--recursive", "--out", whole, media});
    ASSERT_TRUE(one.waitForFinished(hangCeilingMs));
    ASSERT_EQ(one.exitCode(), 0) << one.readAllStandardError().toStdString();

    LocalSlurm slurm(home.path() + "/slurm");
    ASSERT_EQ(slurm.problem(), QString()) << slurm.problem().toStdString();
    const QString submitFolder = home.path() + "/submit";
    QDir().mkpath(submitFolder);
    QFile scriptFile(submitFolder + "/transcribe.sbatch");
    ASSERT_TRUE(scriptFile.open(QIODevice::WriteOnly));
    scriptFile.write(script.toUtf8());
    // Closing flushes the script to disk before the shell submits it.
    scriptFile.close();

    // The guide's settings given in the environment, as it says they may be; the wait is the test's alone.
    QProcessEnvironment environment = slurm.environment();
    // The folder of the program under test goes first in PATH, so a command looked up by name is
    // found there before any installed copy.
    environment.insert("PATH", QFileInfo(QStringLiteral(SCRIVORA_CLI)).path() + ":" + environment.value("PATH"));
    environment.insert("ARCHIVE", media);
    environment.insert("OUT", sharded);
    environment.insert("ENGINE", "pocketsphinx");
    environment.insert("MODEL", "apple_on_device");
    // With this set, sbatch returns when the whole array has ended and passes on the job's exit
    // code. Without it the logs and outputs would be read while tasks still ran.
    environment.insert("SBATCH_WAIT", "1");
    QProcess submitted;
    submitted.setProcessEnvironment(environment);
    submitted.setWorkingDirectory(submitFolder);
    submitted.setProcessChannelMode(QProcess::MergedChannels);
    submitted.start("sh", {"-c", submit});
    ASSERT_TRUE(submitted.waitForFinished(hangCeilingMs));

    // Read before the exit code is asserted, so that a failed job prints what its tasks logged.
    QMap<QString, QByteArray> logs = contents(submitFolder + "/logs");
    QString allLogs;
    for (auto log = logs.begin(); log != logs.end(); ++log)
        allLogs += "== " + log.key() + "\n" + QString::fromUtf8(log.value());
    ASSERT_EQ(submitted.exitCode(), 0) << submitted.readAll().toStdString() << allLogs.toStdString() << slurm.logs().toStdString();

    const QMap<QString, QByteArray> expected = contents(whole);
    // Twelve inputs in three formats make 36 files. Without this count, two empty trees would pass
    // the comparison below.
    EXPECT_EQ(expected.size(), files * 3);
    EXPECT_EQ(contents(sharded), expected) << allLogs.toStdString();

    // One log a task, each naming its task, and every input done in exactly one of them.
    const QRegularExpression taskLine(QStringLiteral("^task (\\d+) of (\\d+) on \\S+\n"));
    // Task numbers seen so far. Two logs naming the same task collapse into one entry, which makes
    // the set smaller than the number of logs.
    QSet<QString> tasks;
    for (auto log = logs.begin(); log != logs.end(); ++log) {
        const QRegularExpressionMatch named = taskLine.match(QString::fromUtf8(log.value()));
        EXPECT_TRUE(named.hasMatch()) << log.key().toStdString() << ": " << log.value().toStdString();
        tasks << named.captured(1);
    }
    EXPECT_EQ(tasks.size(), logs.size()) << allLogs.toStdString();
    for (const QString& input : inputs) {
        // Counted over the logs, 0 means that no task did the input and 2 that two tasks' shares
        // overlapped.
        const auto did = [&](const QByteArray& log) { return log.contains((input + ": done in ").toUtf8()); };
        EXPECT_EQ(std::count_if(logs.begin(), logs.end(), did), 1) << input.toStdString() << "\n" << allLogs.toStdString();
    }
}

} // namespace
