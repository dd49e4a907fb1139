// Stopping a run: SIGINT and SIGTERM end it with 130 and 143 and leave no half-made file; after a SIGKILL,
// --skip-existing redoes only what was not finished.
#include "CliFixture.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>

#include <csignal>

namespace {

bool isStage(const QJsonObject& event, const char* stage)
{
    return event.value("event") == "stage" && event.value("stage") == stage;
}

// Every file under root that is neither media nor a finished export: a part file, a temporary file.
QStringList leftovers(const QString& root)
{
    QStringList found;
    QDirIterator walk(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        if (!path.endsWith(".wav") && !path.endsWith(".txt") && !path.endsWith(".srt") && !path.endsWith(".store")
            && !path.endsWith(".store-wal") && !path.endsWith(".store-shm") && !path.endsWith(".log"))
            found.append(path);
    }
    return found;
}

struct StopCase {
    const char* name;
    int signal;
    int status;
    const char* stage;
};

class CliStop : public CliFixture, public ::testing::WithParamInterface<StopCase> {};

TEST_P(CliStop, EndsWithItsStatusAndRemovesWhatWasHalfMade)
{
    const QString media = folder("media");
    // Long enough that the stage is still running when the signal arrives.
    const QStringList files = speechFiles(media, 1);
    ASSERT_FALSE(longSpeech(files.first()).isEmpty());
    ASSERT_TRUE(QFile::remove(files.first()));
    const QString out = folder("out");

    const std::unique_ptr<QProcess> run =
        start({"transcribe", "--engine", "pocketsphinx", "--json", "--format", "txt,srt", "--out", out, media});
    QStringList seen;
    const char* wanted = GetParam().stage;
    const QString stage = waitForLine(*run, [wanted](const QJsonObject& event) { return isStage(event, wanted); }, &seen);
    ASSERT_FALSE(stage.isEmpty()) << seen.join('\n').toStdString() << run->readAllStandardError().toStdString();
    ::kill(pid_t(run->processId()), GetParam().signal);
    const int status = waitForEnd(*run);

    EXPECT_EQ(status, GetParam().status) << run->readAllStandardError().toStdString();
    seen.clear();
    waitForLine(*run, [](const QJsonObject&) { return false; }, &seen);
    ASSERT_FALSE(seen.isEmpty());
    const QJsonObject last = QJsonDocument::fromJson(seen.last().toUtf8()).object();
    EXPECT_EQ(last.value("event"), "finished") << seen.last().toStdString();
    EXPECT_EQ(last.value("stopped"), true);
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList());
    EXPECT_EQ(QDir(home.dataHome() + "/Quillmark/data/audio").entryList(QDir::Files), QStringList());
    EXPECT_EQ(leftovers(home.path()), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Signals, CliStop,
                         ::testing::Values(StopCase{"InterruptWhileTranscribing", SIGINT, 130, "transcribing"},
                                           StopCase{"TerminateWhileTranscribing", SIGTERM, 143, "transcribing"}),
                         [](const auto& entry) { return std::string(entry.param.name); });

TEST_F(CliFixture, SkipExistingAfterAKillRedoesOnlyWhatWasNotFinished)
{
    const QString media = folder("media");
    speechFiles(media, 4);
    const QString out = folder("out");
    const QStringList arguments = {"transcribe", "--engine", "pocketsphinx", "--json", "--format", "txt,srt",
                                   "--out", out, "--skip-existing", media};

    const std::unique_ptr<QProcess> first = start(arguments);
    const QString done = waitForLine(*first, [](const QJsonObject& event) { return event.value("event") == "done"; });
    ASSERT_FALSE(done.isEmpty()) << first->readAllStandardError().toStdString();
    ::kill(pid_t(first->processId()), SIGKILL);
    waitForEnd(*first);
    const QMap<QString, QByteArray> before = contents(out);
    QMap<QString, QDateTime> modified;
    for (const QString& name : before.keys())
        modified.insert(name, QFileInfo(out + "/" + name).lastModified());

    const Run second = cli(arguments);

    ASSERT_EQ(second.exitCode, 0) << second.err;
    QStringList skipped, redone;
    for (const QJsonObject& event : jsonLines(second.out)) {
        if (event.value("event") == "skipped")
            skipped.append(QFileInfo(event.value("input").toString()).fileName());
        if (event.value("event") == "done")
            redone.append(QFileInfo(event.value("input").toString()).fileName());
    }
    EXPECT_TRUE(skipped.contains("0.wav")) << second.out;
    EXPECT_EQ(skipped.size() + redone.size(), 4) << second.out;
    for (const QString& name : skipped)
        EXPECT_TRUE(before.contains(name + ".txt") && before.contains(name + ".srt")) << name;
    for (const QString& name : before.keys())
        EXPECT_EQ(QFileInfo(out + "/" + name).lastModified(), modified.value(name)) << name;
    EXPECT_EQ(contents(out).size(), 8);
    EXPECT_EQ(leftovers(home.path()), QStringList());
}

} // namespace
