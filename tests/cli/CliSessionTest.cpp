// What a run leaves for the rest of the desktop: a running window told of each library job once it has
// ended, the speakers labelled by the app's diariser, no warning about a missing runtime folder, and
// nothing left behind by a run killed outright once the next run has started.
#include "CliFixture.h"
#include "ExportSheetFiles.h"
#include "ExpectedFile.h"

#include "FakeHub.h"
#include "GeneratedDiariser.h"
#include "HangCeiling.h"

#include "model/ModelContext.h"
#include "model/SegmentSpeaker.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "platform/InstanceSocket.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString audioFolder(const TempHome& home)
{
    return home.dataHome() + "/Quillmark/data/audio";
}

// The expected text and JSON are not literals: the job the run stored is exported again through
// the sheet, and the files written by the command must match it byte for byte.
TEST_F(CliFixture, SpeakersAreLabelledByTheAppsDiariserAndExportedAsTheSheetDoes)
{
    GeneratedDiariser& diariser = GeneratedDiariser::shared();
    // An empty problem text is the go-ahead, since a null QString compares equal to an empty one;
    // otherwise the test stops before anything is run.
    ASSERT_EQ(diariser.problem(), QString());
    FakeHub& hub = FakeHub::shared();
    hub.reset();
    for (const auto& [repoPath, bytes] : diariser.hubFiles())
        hub.addFile(repoPath, bytes);
    const QString media = folder("media") + "/Harbour talk.wav";
    ASSERT_TRUE(QFile::copy(diariser.wav(), media));
    const QString out = folder("out");

    const Run run = cli({"transcribe", "--engine", "pocketsphinx", "--into-library", "--speakers", "online",
                         "--speaker-names", "--format", "txt,srt,json", "--out", out, media});

    ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
    const std::unique_ptr<ModelContext> store = openStore();
    ASSERT_TRUE(store);
    const QList<TranscribeJob*> jobs = store->fetchAll<TranscribeJob>().value();
    ASSERT_EQ(jobs.size(), 1);
    TranscribeJob* job = jobs.first();
    EXPECT_TRUE(job->showSpeakers());
    EXPECT_FALSE(job->speakers().isEmpty());
    // Without this check an empty transcript would skip the loop below and pass with no segment
    // ever tested for a speaker.
    ASSERT_FALSE(job->orderedSegments().isEmpty());
    for (const TranscribeSegment* segment : job->orderedSegments())
        EXPECT_TRUE(segment->speaker()) << segment->text();
    const ExportSheetFiles sheet(job, folder("sheet"));
    ExportOptions withSpeakers;
    withSpeakers.showSpeakers = true;
    // Each extension both finds the written file and labels a failure, while the format beside it
    // picks the sheet's exporter. The output keeps the media's own suffix, so "txt" leads to
    // "Harbour talk.wav.txt".
    const std::pair<const char*, ExportFormat> formats[] = {
        {"txt", ExportFormat::plainText}, {"srt", ExportFormat::srt}, {"json", ExportFormat::json}};
    for (const auto& [extension, format] : formats) {
        QFile written(out + "/Harbour talk.wav." + extension);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << extension;
        // The sheet's subtitles never name speakers, so the named subtitles are compared with a checked-in file.
        if (format == ExportFormat::srt) {
            EXPECT_EQ(written.readAll(), expectedFile(QStringLiteral("SpeakersAreLabelled.srt")));
            continue;
        }
        // withSpeakers mirrors the --speaker-names flag of the run, so both sides are asked for
        // the same content.
        const Result<QByteArray> expected = sheet.save(format, withSpeakers);
        ASSERT_TRUE(expected.ok()) << expected.error().description;
        EXPECT_EQ(written.readAll(), expected.value()) << extension;
    }
}

TEST_F(CliFixture, PrintsNoRuntimeFolderWarningWhenTheSessionNamesNone)
{
    const QString media = speech(folder("media") + "/talk.wav", "Good morning.");
    qunsetenv("XDG_RUNTIME_DIR"); // the home puts it back

    // No --out is given, so the results land beside the media, which is where the PDF is looked
    // for at the end.
    const Run run = cli({"transcribe", "--engine", "pocketsphinx", "--format", "txt,pdf", media});

    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Qt starts its own warning with "QStandardPaths" and names the variable in it, so either word
    // in the error output gives it away.
    EXPECT_FALSE(run.err.contains("XDG_RUNTIME_DIR")) << run.err;
    EXPECT_FALSE(run.err.contains("QStandardPaths")) << run.err;
    // The stand-in is the app's own private one, where the window's socket then lives too.
    const QFileInfo standIn(tmp() + "/scrivora-" + QString::number(::geteuid()));
    ASSERT_TRUE(standIn.isDir());
    // Masking leaves just the group and other bits, which must all be clear. Mode 0700 gives an
    // empty set and passes, while 0750 would leave ReadGroup and ExeGroup and fail.
    EXPECT_EQ(standIn.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                       | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    EXPECT_TRUE(QFileInfo::exists(media + ".pdf"));
}

// A run killed outright leaves its folder and its job's converted audio; the next run removes them, but
// neither a live run's folder nor one that is not ours.
TEST_F(CliFixture, TheNextRunRemovesWhatAKilledRunLeftAndNothingElse)
{
    const QString media = folder("media");
    const QStringList files = speechFiles(media, 1);
    const QString longWav = longSpeech(files.first());
    ASSERT_FALSE(longWav.isEmpty());
    const std::unique_ptr<QProcess> killed =
        start({"transcribe", "--engine", "pocketsphinx", "--json", "--out", folder("out"), longWav});
    // The kill has to land in the middle of the work, so the test follows the JSON events until
    // transcription is announced. An empty result means that no such event was seen.
    const QString transcribing = waitForLine(*killed, [](const QJsonObject& event) {
        return event.value("event") == "stage" && event.value("stage") == "transcribing";
    });
    ASSERT_FALSE(transcribing.isEmpty()) << killed->readAllStandardError().toStdString();
    ::kill(pid_t(killed->processId()), SIGKILL);
    // SIGKILL cannot be caught, so the run gets no chance to tidy up. The next run must not start
    // until this process is really gone, or its owner would still count as alive.
    waitForEnd(*killed);
    const QStringList left = QDir(tmp()).entryList({"scrivora-cli-run-*"}, QDir::Dirs);
    ASSERT_EQ(left.size(), 1);
    // Proves there is converted audio to remove; otherwise the empty folder expected later would
    // show nothing.
    ASSERT_FALSE(QDir(audioFolder(home)).entryList(QDir::Files).isEmpty());

    const QString alive = tmp() + "/scrivora-cli-run-alive";
    ASSERT_TRUE(QDir().mkdir(alive));
    // This test process plays the live run by holding the lock. The lock object has to stay in
    // scope until the last check, because its destructor unlocks and deletes owner.lock.
    QLockFile aliveLock(alive + "/owner.lock");
    ASSERT_TRUE(aliveLock.tryLock(0));
    // Matches the run folder pattern but holds no owner.lock, so the name alone must not be enough
    // for removal.
    const QString notOurs = tmp() + "/scrivora-cli-run-unlocked";
    ASSERT_TRUE(QDir().mkdir(notOurs));

    const Run next = cli({"transcribe", "--engine", "pocketsphinx", "--out", folder("out"), files.first()});

    ASSERT_EQ(next.exitCode, 0) << next.err;
    EXPECT_FALSE(QFileInfo::exists(tmp() + "/" + left.first()));
    EXPECT_EQ(QDir(audioFolder(home)).entryList(QDir::Files), QStringList());
    EXPECT_TRUE(QFileInfo::exists(alive + "/owner.lock"));
    EXPECT_TRUE(QFileInfo(notOurs).isDir());
    // entryList sorts by name, which fixes the order expected here. The exact match also shows
    // that the second run removed its own folder.
    EXPECT_EQ(QDir(tmp()).entryList({"scrivora-cli-run-*"}, QDir::Dirs),
              (QStringList{"scrivora-cli-run-alive", "scrivora-cli-run-unlocked"}));
}

// The window's single-instance socket, as the app listens on it: each library job is named once, after
// the whole run has ended, so the window never loads a job a lane still changes.
TEST_F(CliFixture, ARunningWindowHearsOfEachLibraryJobOnceItHasEnded)
{
    speechFiles(folder("media"), 2);
    const Result<QString> name = InstanceSocket::defaultName();
    ASSERT_TRUE(name.ok());
    QLocalServer server;
    // Socket options count only if set before listen(), and listening has to begin before the run
    // starts so that there is a window to tell.
    server.setSocketOptions(QLocalServer::UserAccessOption);
    ASSERT_TRUE(server.listen(name.value())) << server.errorString();
    QStringList told;
    QStringList statusesWhenTold;
    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        while (QLocalSocket* client = server.nextPendingConnection()) {
            // The client is captured by value because the loop variable moves on to the next
            // connection; the rest is captured by reference and outlives the event processing
            // below.
            QObject::connect(client, &QLocalSocket::readyRead, client, [&, client] {
                // A line that has only partly arrived stays buffered until a later readyRead
                // completes it.
                while (client->canReadLine()) {
                    // Drops the newline, which canReadLine() guarantees is there; removing the
                    // prefix then leaves the bare job id.
                    const QByteArray line = client->readLine().chopped(1);
                    ASSERT_TRUE(line.startsWith(InstanceSocket::storedPrefix)) << line.toStdString();
                    const QString id = QString::fromUtf8(line.mid(InstanceSocket::storedPrefix.size()));
                    told.append(id);
                    // The store is opened afresh for each message, so the status is the one a
                    // window would load at that moment. "missing" stands if the store does not
                    // open or holds no such job.
                    const std::unique_ptr<ModelContext> store = openStore();
                    QString status = "missing";
                    for (const TranscribeJob* job : store ? store->fetchJobs().value() : QList<TranscribeJob*>())
                        if (job->id() == id)
                            status = rawValue(job->jobStatus());
                    statusesWhenTold.append(status);
                }
            });
            // deleteLater puts off deletion until control is back in the event loop, as the client
            // is still emitting its signal here.
            QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        }
    });

    const std::unique_ptr<QProcess> run =
        start({"transcribe", "--engine", "pocketsphinx", "--into-library", "--threads", "2", folder("media")});
    QDeadlineTimer ceiling(hangCeilingMs);
    while (run->state() != QProcess::NotRunning && !ceiling.hasExpired()) {
        // Waiting for the process does not serve this thread's sockets, so short waits of 20 ms
        // alternate with event processing that lets the server accept and read.
        run->waitForFinished(20);
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(run->exitCode(), 0) << run->readAllStandardError().toStdString();
    // The last messages may still be queued when the process has ended, so they get a deadline of
    // their own.
    QDeadlineTimer drained(hangCeilingMs);
    while (told.size() < 2 && !drained.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

    const std::unique_ptr<ModelContext> store = openStore();
    QStringList stored;
    for (const TranscribeJob* job : store->fetchAll<TranscribeJob>().value())
        stored.append(job->id());
    // With two threads the jobs may be told in another order than they are stored, so both lists
    // are sorted. A job told twice or left out still makes them differ.
    stored.sort();
    QStringList sortedTold = told;
    sortedTold.sort();
    EXPECT_EQ(sortedTold, stored);
    EXPECT_EQ(statusesWhenTold, QStringList(2, rawValue(JobStatus::completed)));
}

} // namespace
