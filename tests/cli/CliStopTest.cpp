// Stopping a run: SIGINT and SIGTERM end it with 130 and 143 and leave no half-made file, a web download's
// included; after a SIGKILL, --skip-existing redoes only what was not finished and the next run removes the
// download the killed one left.
#include "CliFixture.h"
#include "DiskFiles.h"
#include "FolderHttpServer.h"
#include "HeldHttpServer.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTest>

#include <csignal>

namespace {

// Runs the real command line as a child process, stops it at a chosen moment and then looks at
// what is left on disk. The moment comes from the run's JSON event lines or, for a download in
// progress, from the partial file showing up under the home folder. After the signal each test
// waits for the process to end before it looks at folders, since the clean-up is part of ending.
// After a SIGKILL there is no clean-up, so those tests start another run and check what that one
// removes or redoes.
bool isStage(const QJsonObject& event, const char* stage)
{
    return event.value("event") == "stage" && event.value("stage") == stage;
}

// Every file under root that is neither media nor a finished export: a part file, a temporary file.
QStringList leftovers(const QString& root)
{
    QStringList found;
    // Hidden is needed for temporary files whose names start with a dot.
    QDirIterator walk(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        // The list names what may stay, so a new kind of file kept under root must be added here.
        // "talk.txt" passes, while "talk.txt.part" is reported because only the ending counts.
        if (!path.endsWith(".wav") && !path.endsWith(".txt") && !path.endsWith(".srt") && !path.endsWith(".store")
            && !path.endsWith(".store-wal") && !path.endsWith(".store-shm") && !path.endsWith(".log"))
            found.append(path);
    }
    return found;
}

// The file yt-dlp has begun to write under root, once it holds bytes: root's media/<download>/<name>.part.
QString partialDownload(const QString& root)
{
    // An empty file does not count: callers want proof that bytes have arrived.
    for (const QString& path : everythingUnder(root))
        if (path.endsWith(".part") && !path.contains("/Quillmark/") && QFileInfo(path).size() > 0)
            return path;
    // Callers poll with this, so empty means "not yet" and is no error.
    return {};
}

// The save folder of the download whose partial file is part.
QString saveFolderOf(const QString& part)
{
    // Each download has a folder of its own in the save folder, hence two steps up:
    // media/17/clip.mp4.part gives media/17, then media.
    return QFileInfo(QFileInfo(part).absolutePath()).absolutePath();
}

// One way to stop a run; name becomes the last part of the test's name.
struct StopCase {
    const char* name;
    int signal;
    // 128 plus the signal's number, as shells report it: 128 + 2 = 130 for SIGINT, 128 + 15 = 143
    // for SIGTERM.
    int status;
    // The signal is sent only once the run has reported this stage.
    const char* stage;
};

class CliStop : public CliFixture, public ::testing::WithParamInterface<StopCase> {};

TEST_P(CliStop, EndsWithItsStatusAndRemovesWhatWasHalfMade)
{
    const QString media = folder("media");
    // Long enough that the stage is still running when the signal arrives.
    const QStringList files = speechFiles(media, 1);
    // The long file is written beside the short one it is made from. The short one then goes,
    // because it could finish before the signal and leave exports in out that are no fault of the
    // stop.
    ASSERT_FALSE(longSpeech(files.first()).isEmpty());
    ASSERT_TRUE(QFile::remove(files.first()));
    const QString out = folder("out");

    const std::unique_ptr<QProcess> run =
        start({"transcribe", "--engine", "pocketsphinx", "--json", "--format", "txt,srt", "--out", out, media});
    // Keeps the lines read on the way, to show them if the stage never comes.
    QStringList seen;
    const char* wanted = GetParam().stage;
    const QString stage = waitForLine(*run, [wanted](const QJsonObject& event) { return isStage(event, wanted); }, &seen);
    ASSERT_FALSE(stage.isEmpty()) << seen.join('\n').toStdString() << run->readAllStandardError().toStdString();
    ::kill(pid_t(run->processId()), GetParam().signal);
    // The folders may be checked only after this, as the run removes its files while it ends.
    const int status = waitForEnd(*run);

    EXPECT_EQ(status, GetParam().status) << run->readAllStandardError().toStdString();
    // Emptied so that a line from before the signal cannot pass for the run's last one.
    seen.clear();
    // No line satisfies this condition, so the call reads all the output that remains.
    waitForLine(*run, [](const QJsonObject&) { return false; }, &seen);
    ASSERT_FALSE(seen.isEmpty());
    const QJsonObject last = QJsonDocument::fromJson(seen.last().toUtf8()).object();
    EXPECT_EQ(last.value("event"), "finished") << seen.last().toStdString();
    EXPECT_EQ(last.value("stopped"), true);
    // The only input was cut short, so not even one of its two formats may be there.
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList());
    EXPECT_EQ(QDir(home.dataHome() + "/Quillmark/data/audio").entryList(QDir::Files), QStringList());
    EXPECT_EQ(leftovers(home.path()), QStringList());
}

// The last argument names the cases, giving for example
// Signals/CliStop.EndsWithItsStatusAndRemovesWhatWasHalfMade/InterruptWhileTranscribing.
// GoogleTest wants these names unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Signals, CliStop,
                         ::testing::Values(StopCase{"InterruptWhileTranscribing", SIGINT, 130, "transcribing"},
                                           StopCase{"TerminateWhileTranscribing", SIGTERM, 143, "transcribing"}),
                         [](const auto& entry) { return std::string(entry.param.name); });

TEST_F(CliFixture, SkipExistingAfterAKillRedoesOnlyWhatWasNotFinished)
{
    const QString media = folder("media");
    speechFiles(media, 4);
    const QString out = folder("out");
    // Both runs get the same arguments; --skip-existing has nothing to skip in the first.
    const QStringList arguments = {"transcribe", "--engine", "pocketsphinx", "--json", "--format", "txt,srt",
                                   "--out", out, "--skip-existing", media};

    const std::unique_ptr<QProcess> first = start(arguments);
    // Waiting for one finished file makes sure that the second run has something to skip.
    const QString done = waitForLine(*first, [](const QJsonObject& event) { return event.value("event") == "done"; });
    ASSERT_FALSE(done.isEmpty()) << first->readAllStandardError().toStdString();
    ::kill(pid_t(first->processId()), SIGKILL);
    waitForEnd(*first);
    // Taken after the process has ended, so it also holds whatever was written between the event
    // and the kill.
    const QMap<QString, QByteArray> before = contents(out);
    // Equal bytes would not show that a file was written again; its modification time does.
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
    // Every input is either skipped or redone, for example 1 + 3; a lost or doubly reported one
    // changes the sum.
    EXPECT_EQ(skipped.size() + redone.size(), 4) << second.out;
    // A file counts as finished only with both formats, so one that had just its .txt at the kill
    // must not be skipped.
    for (const QString& name : skipped)
        EXPECT_TRUE(before.contains(name + ".txt") && before.contains(name + ".srt")) << name;
    for (const QString& name : before.keys())
        EXPECT_EQ(QFileInfo(out + "/" + name).lastModified(), modified.value(name)) << name;
    // Four inputs in two formats each.
    EXPECT_EQ(contents(out).size(), 8);
    EXPECT_EQ(leftovers(home.path()), QStringList());
}

// Like StopCase but without a stage, since each download test picks its own moment.
struct DownloadStopCase {
    const char* name;
    int signal;
    int status;
};

class CliDownloadStop : public CliFixture, public ::testing::WithParamInterface<DownloadStopCase> {
protected:
    CliDownloadStop()
    {
        // The star turns proxies off for every host, so the downloader reaches the test's local
        // server directly. Programs differ in which spelling they read, so both are set, before a
        // run starts.
        for (const char* name : {"no_proxy", "NO_PROXY"})
            qputenv(name, "*");
    }

    // Signals the run, checks how it ended and that nothing of the download stays in saveFolder.
    void stopAndCheck(QProcess& run, const QString& saveFolder)
    {
        ::kill(pid_t(run.processId()), GetParam().signal);
        EXPECT_EQ(waitForEnd(run), GetParam().status) << run.readAllStandardError().toStdString();
        QStringList seen;
        waitForLine(run, [](const QJsonObject&) { return false; }, &seen);
        // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
        ASSERT_FALSE(seen.isEmpty());
        EXPECT_EQ(QJsonDocument::fromJson(seen.last().toUtf8()).object().value("stopped"), true) << seen.last();
        // Folders must be gone as well as files, so an empty download folder left behind fails
        // here.
        EXPECT_EQ(everythingUnder(saveFolder), QStringList());
    }
};

// Stopped mid-download: yt-dlp is ended and its partial file and folder go.
TEST_P(CliDownloadStop, MidDownloadLeavesNoPartialFileAndNoDownloader)
{
    // 64 << 20 is 64 MiB and 1 << 20 is 1 MiB. The test needs a transfer that has begun and does
    // not end by itself before the signal.
    HeldHttpServer server(64 << 20, 1 << 20, HeldHttpServer::After::hold);
    ASSERT_TRUE(server.isServing());
    const std::unique_ptr<QProcess> run =
        start({"transcribe", "--engine", "pocketsphinx", "--json", "--out", folder("out"), server.url("clip.mp4")});
    QString part;
    // The condition also stores the path, so part is set when the wait succeeds. qWaitFor keeps
    // handling this process's events while it polls.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(part = partialDownload(home.path())).isEmpty(); }, hangCeilingMs))
        << run->readAllStandardError().toStdString();

    stopAndCheck(*run, saveFolderOf(part));
    // The downloader is a process of its own, so the end of the run does not prove that it ended
    // too.
    EXPECT_EQ(server.clientProcesses(), QList<qint64>());
}

// Stopped once the download finished, while its job runs: the fetched file is unused and goes too.
TEST_P(CliDownloadStop, AfterTheDownloadLeavesNoFetchedFile)
{
    const QString served = folder("served");
    // Writes the long.wav that is asked for below into the served folder.
    ASSERT_FALSE(longSpeech(speechFiles(served, 1).first()).isEmpty());
    FolderHttpServer server(served);
    ASSERT_TRUE(server.isServing());
    const std::unique_ptr<QProcess> run =
        start({"transcribe", "--engine", "pocketsphinx", "--json", "--out", folder("out"), server.url("long.wav")});
    QStringList seen;
    // Transcribing starts after the fetch, so the file is complete by now and no .part file could
    // lead to it.
    const QString transcribing = waitForLine(
        *run, [](const QJsonObject& event) { return event.value("event") == "stage" && event.value("stage") == "transcribing"; },
        &seen);
    ASSERT_FALSE(transcribing.isEmpty()) << seen.join('\n').toStdString() << run->readAllStandardError().toStdString();
    const QString fetched = home.path() + "/Documents/scrivora/media";
    // Without this the later check for an empty folder would also pass if the file had been saved
    // elsewhere.
    ASSERT_FALSE(everythingUnder(fetched).isEmpty());

    stopAndCheck(*run, fetched);
}

// Two signals and two tests make four cases.
INSTANTIATE_TEST_SUITE_P(Signals, CliDownloadStop,
                         ::testing::Values(DownloadStopCase{"Interrupt", SIGINT, 130}, DownloadStopCase{"Terminate", SIGTERM, 143}),
                         [](const auto& entry) { return std::string(entry.param.name); });

// A download yt-dlp gives up on leaves nothing either.
TEST_F(CliFixture, AFailedDownloadLeavesNoPartialFile)
{
    // This test uses the plain fixture, so it must turn proxies off itself.
    for (const char* name : {"no_proxy", "NO_PROXY"})
        qputenv(name, "*");
    // With cut in place of hold the transfer fails by itself and no signal is needed.
    HeldHttpServer server(64 << 20, 1 << 20, HeldHttpServer::After::cut);
    ASSERT_TRUE(server.isServing());

    const Run run = cli({"transcribe", "--engine", "pocketsphinx", "--out", folder("out"), server.url("clip.mp4")});

    EXPECT_EQ(run.exitCode, 1) << run.err;
    // Without --json the reason is looked for on standard error, after the address it belongs to.
    EXPECT_TRUE(run.err.contains(server.url("clip.mp4") + ": ")) << run.err;
    EXPECT_EQ(everythingUnder(home.path() + "/Documents/scrivora/media"), QStringList());
}

// A run killed outright mid-download leaves its download; the next run removes it, but never a download another
// run is still making, nor the user's own files in the save folder.
TEST_F(CliFixture, TheNextRunRemovesTheDownloadOfAKilledRunOnly)
{
    for (const char* name : {"no_proxy", "NO_PROXY"})
        qputenv(name, "*");
    HeldHttpServer server(64 << 20, 1 << 20, HeldHttpServer::After::hold);
    ASSERT_TRUE(server.isServing());
    const QStringList fetch = {"transcribe", "--engine", "pocketsphinx", "--json", "--out", folder("out")};
    const std::unique_ptr<QProcess> killed = start(fetch + QStringList{server.url("killed.mp4")});
    QString killedPart;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(killedPart = partialDownload(home.path())).isEmpty(); }, hangCeilingMs))
        << killed->readAllStandardError().toStdString();
    ::kill(pid_t(killed->processId()), SIGKILL);
    waitForEnd(*killed);
    // The downloader can outlive the killed run. Once it has gone, nothing writes to the partial
    // file any more.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.clientProcesses().isEmpty(); }, hangCeilingMs));
    // If the file were already gone, its absence at the end would prove nothing about the next
    // run.
    ASSERT_TRUE(QFileInfo::exists(killedPart));

    const QString saveFolder = saveFolderOf(killedPart);
    const std::unique_ptr<QProcess> live = start(fetch + QStringList{server.url("live.mp4")});
    QString livePart;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        livePart = partialDownload(saveFolder);
        // The killed run's partial file may still be in the same save folder, so a path counts
        // only when it names the live download.
        return livePart.contains("live");
    }, hangCeilingMs)) << live->readAllStandardError().toStdString();
    // The user's folder stands right beside the download folders and even holds a .part file, so
    // neither its place nor that ending may be reason enough to remove it.
    const QString users = saveFolder + "/1700000000000";
    ASSERT_TRUE(QDir().mkpath(users));
    for (const QString name : {"Holiday.mp4", "Holiday.mp4.part"}) {
        QFile file(users + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the user's");
    }

    // A local input, so this run downloads nothing and still has to clean up.
    const Run next = cli({"transcribe", "--engine", "pocketsphinx", "--out", folder("out"), speechFiles(folder("media"), 1).first()});

    ASSERT_EQ(next.exitCode, 0) << next.err;
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(killedPart).absolutePath()));
    // Checked while the live run is still downloading, hence before it is told to stop.
    EXPECT_TRUE(QFileInfo::exists(livePart));
    EXPECT_EQ(QDir(users).entryList(QDir::Files | QDir::Hidden), (QStringList{"Holiday.mp4", "Holiday.mp4.part"}));
    ::kill(pid_t(live->processId()), SIGTERM);
    EXPECT_EQ(waitForEnd(*live), 143);
    // The live run removed its own download on SIGTERM, which leaves three entries: the user's
    // folder and the two files in it.
    EXPECT_EQ(everythingUnder(saveFolder), (QStringList{users, users + "/Holiday.mp4", users + "/Holiday.mp4.part"}));
}

} // namespace

// The part --offset cuts out of a file is in a folder that the next run removes when a kill left it behind.
TEST_F(CliFixture, TheNextRunRemovesThePartAKilledRunCut)
{
    const QStringList files = speechFiles(folder("media"), 1);
    // Long enough that the cut part is still in use when the kill arrives.
    const QString longFile = longSpeech(files.first());
    ASSERT_FALSE(longFile.isEmpty());
    const std::unique_ptr<QProcess> killed =
        start({"transcribe", "--engine", "pocketsphinx", "--json", "--offset", "1", "--out", folder("out"), longFile});
    QStringList seen;
    const QString stage =
        waitForLine(*killed, [](const QJsonObject& event) { return isStage(event, "transcribing"); }, &seen);
    ASSERT_FALSE(stage.isEmpty()) << seen.join('\n').toStdString();
    ::kill(pid_t(killed->processId()), SIGKILL);
    waitForEnd(*killed);
    // Without NoDotAndDotDot an empty folder would still list two entries.
    const QDir::Filters entries = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden;
    // Proves that the kill did leave something for the next run to remove.
    ASSERT_FALSE(QDir(tmp()).entryList(entries).isEmpty());

    // Runs without --offset, so the clean-up must not depend on that option.
    const Run next = cli({"transcribe", "--engine", "pocketsphinx", "--out", folder("next"), files.first()});

    ASSERT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(QDir(tmp()).entryList(entries), QStringList());
}
