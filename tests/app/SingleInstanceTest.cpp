/*
 * Tests how launches of the program find each other through a local socket: the launch whose
 * claim() succeeds becomes the instance, and a later claim() returns false while its request comes
 * out of the instance's launched signal. A line with the stored prefix comes out as jobStored
 * instead. Some tests hold both sides in one process and depend on the event loop running inside a
 * wait; others start real processes and gather their output piece by piece. The tests of
 * defaultName() steer it through XDG_RUNTIME_DIR and TMPDIR, which ScopedEnvironment puts back
 * afterwards.
 */
#include "HangCeiling.h"

#include "StdoutCapture.h"
#include "StoreQuery.h"
#include "WavBytes.h"

#include "app/SingleInstance.h"
#include "platform/InstanceSocket.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

TEST(SingleInstanceTest, ASecondClaimHandsItsRequestToTheFirstInstance)
{
    QTemporaryDir folder;
    const QString name = folder.path() + "/scrivora.socket";
    SingleInstance first(name);
    ASSERT_TRUE(first.claim());
    QSignalSpy launches(&first, &SingleInstance::launched);

    // Covers a bare launch, files together with an action, and an action alone. The second file
    // name holds a line break, a percent sign and a non-ASCII letter, which must not be mistaken
    // for the end of a line or for an escape on the way.
    const LaunchRequest requests[] = {
        {},
        {{QUrl::fromLocalFile("/media/talk one.wav"), QUrl::fromLocalFile("/media/line\nbreak%20é.mp4")}, "recording"},
        {{}, "appRecording"},
    };
    for (const LaunchRequest& request : requests) {
        SingleInstance second(name);
        EXPECT_FALSE(second.claim(request));
        // wait() counts only a signal that arrives while it runs, so the request must still be
        // undelivered when claim() returns.
        ASSERT_TRUE(launches.wait(hangCeilingMs));
        // Taking the signal out leaves the spy empty for the next request.
        EXPECT_EQ(launches.takeFirst().first().value<LaunchRequest>(), request);
    }
}

// The command line names a library job it stored; the window hears of it without being raised.
TEST(SingleInstanceTest, AStoredJobIsToldWithoutRaisingTheWindow)
{
    QTemporaryDir folder;
    const QString name = folder.path() + "/scrivora.socket";
    SingleInstance instance(name);
    ASSERT_TRUE(instance.claim());
    QSignalSpy launches(&instance, &SingleInstance::launched);
    QSignalSpy stored(&instance, &SingleInstance::jobStored);

    QLocalSocket client;
    client.connectToServer(name);
    ASSERT_TRUE(client.waitForConnected(hangCeilingMs));
    // Both messages go out in one write, so the instance has to split what it reads at the line
    // ends rather than take one read for one message.
    client.write(InstanceSocket::storedPrefix + "job-one\n" + InstanceSocket::storedPrefix + "job-two\n");
    ASSERT_TRUE(client.waitForBytesWritten(hangCeilingMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored.size() == 2; }, hangCeilingMs));
    client.disconnectFromServer();

    EXPECT_EQ(stored.at(0).first().toString(), "job-one");
    EXPECT_EQ(stored.at(1).first().toString(), "job-two");
    EXPECT_TRUE(launches.isEmpty());
}

TEST(SingleInstanceTest, ASocketLeftByACrashedInstanceIsTakenOver)
{
    QTemporaryDir folder;
    const QString name = folder.path() + "/scrivora.socket";
    // A plain file at the socket's path has nobody listening behind it, which is what a claim
    // meets after a crash.
    QFile leftover(name);
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();

    SingleInstance instance(name);
    EXPECT_TRUE(instance.claim());
    // The refusal of a further claim shows that the first one really listens at the path and did
    // not merely remove the leftover.
    SingleInstance later(name);
    EXPECT_FALSE(later.claim());
}

TEST(SingleInstanceTest, ASecondLaunchWithTwoFilesMakesTwoJobsInTheFirstInstance)
{
    QTemporaryDir home;
    QDir(home.path()).mkpath("run");
    // A session's runtime folder is the user's alone; any other is passed over.
    ASSERT_TRUE(QFile::setPermissions(home.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QDir(home.path()).mkpath("media");
    for (const QString file : {"first.wav", "second.wav"}) {
        QFile wav(home.path() + "/media/" + file);
        ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
        // 16000 zero samples make a valid, silent recording.
        wav.write(WavBytes::riff(WavBytes::pcmFormat() + WavBytes::chunk("data", WavBytes::samplesOf(std::vector<int16_t>(16000, 0)))));
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_DATA_HOME", home.path() + "/share");
    environment.insert("XDG_CONFIG_HOME", home.path() + "/config");
    environment.insert("XDG_RUNTIME_DIR", home.path() + "/run");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess first;
    first.setProcessEnvironment(environment);
    // Merged, so the message awaited below is found whichever stream the program prints it to.
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(SCRIVORA_APP, {});
    // The second launch must wait for the socket; started earlier, it could become the first
    // instance itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(home.path() + "/run/scrivora.socket"); }, hangCeilingMs));

    // One file named relative to the second launch's own folder, which the first instance does not share.
    QProcess second;
    second.setProcessEnvironment(environment);
    second.setWorkingDirectory(home.path() + "/media");
    // "first.wav" exists only relative to the media folder, so it must be made absolute before it
    // is handed over. The other file is already absolute, which covers both forms in one launch.
    second.start(SCRIVORA_APP, {"first.wav", home.path() + "/media/second.wav"});
    ASSERT_TRUE(second.waitForFinished(hangCeilingMs));
    EXPECT_EQ(second.exitCode(), 0);

    QByteArray output;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        // readAll() consumes what it returns and the message may come in pieces, so the output is
        // collected across polls.
        output += first.readAll();
        return output.contains("Another launch asked for the main window");
    }, hangCeilingMs)) << output.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);

    const QString store = home.path() + "/share/Quillmark/default.store";
    // The jobs are stored by the other process at its own pace, so the store is polled until both
    // rows are there.
    EXPECT_TRUE(QTest::qWaitFor([&] { return queryStore(store, "SELECT count(*) FROM TranscribeJob") == "2"; }, hangCeilingMs));
    EXPECT_EQ(queryStore(store, "SELECT title FROM TranscribeJob ORDER BY title"), "first.wav\nsecond.wav");
    // The first instance keeps running after a handover and has to be ended here, before the
    // temporary home is removed.
    first.terminate();
    first.waitForFinished(hangCeilingMs);
}

namespace {

// Sets an environment variable for one test and puts back what was there.
class ScopedEnvironment {
public:
    // A null value unsets the variable, while an empty one that is not null sets it to the empty
    // string. Whether the variable existed is kept apart from its old value, because qgetenv()
    // returns an empty array for an unset variable too.
    ScopedEnvironment(const char* name, const QByteArray& value) : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    ~ScopedEnvironment() { m_had ? qputenv(m_name, m_old) : qunsetenv(m_name); }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers here pass string
    // literals.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

// Without a session runtime folder the socket goes into a folder in the temporary folder that another user
// could have made first: it is used only when it is a folder of this user's that nobody else can enter.
TEST(SingleInstanceTest, WithoutARuntimeFolderTheSocketLivesInAPrivateFolder)
{
    // prepare puts something, or nothing, at the folder's path before the name is asked for, and
    // returns false if that fails. refusal is the end of the expected error text.
    struct Case {
        const char* name;
        std::function<bool(const QString& folder)> prepare;
        const char* refusal; // empty when the folder is used
    };
    // The mode is set by a separate chmod() because the mode a folder gets from mkdir() is
    // narrowed by the process's umask.
    const auto makeFolder = [](mode_t mode) {
        return [mode](const QString& folder) {
            return QDir().mkdir(folder) && ::chmod(QFile::encodeName(folder).constData(), mode) == 0;
        };
    };
    const Case cases[] = {
        {"missing", [](const QString&) { return true; }, ""},
        {"private", makeFolder(0700), ""},
        {"others may enter", makeFolder(0755), "its mode is 0755, not 0700"},
        {"others may write", makeFolder(0777), "its mode is 0777, not 0700"},
        {"a file", [](const QString& folder) { QFile file(folder); return file.open(QIODevice::WriteOnly); }, "it is not a folder"},
        {"a link to a private folder", [](const QString& folder) {
             // The link is refused for being a link, whatever it leads to: the expected reason is
             // the same as for a plain file.
             return QDir().mkdir(folder + ".real") && QFile::link(folder + ".real", folder);
         }, "it is not a folder"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Declared before the two environment guards, so it is destroyed after them and TMPDIR
        // never names a folder that is already gone.
        QTemporaryDir temporary;
        const ScopedEnvironment runtime("XDG_RUNTIME_DIR", QByteArray());
        const ScopedEnvironment tmpdir("TMPDIR", QFile::encodeName(temporary.path()));
        // The user's number is part of the folder name: user 1000 gets "scrivora-1000".
        const QString folder = temporary.path() + "/scrivora-" + QString::number(::geteuid());
        ASSERT_TRUE(testCase.prepare(folder));

        const Result<QString> name = SingleInstance::defaultName();
        if (QByteArray(testCase.refusal).isEmpty()) {
            ASSERT_TRUE(name) << name.error().description.toStdString();
            EXPECT_EQ(name.value(), folder + "/scrivora.socket");
            struct stat status {};
            // lstat() looks at the path itself, where stat() would follow a link.
            ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &status), 0);
            // The mask drops the file type and keeps the permission, set-id and sticky bits, so a
            // stray special bit fails the check as well.
            EXPECT_EQ(status.st_mode & 07777, 0700u);
            // A claim on the returned name shows that a socket can really be made in the folder,
            // also when defaultName() had to create it.
            SingleInstance instance(name.value());
            EXPECT_TRUE(instance.claim());
            EXPECT_TRUE(QFileInfo(name.value()).exists());
        } else {
            ASSERT_FALSE(name);
            EXPECT_EQ(name.error().description, folder + " is not a private folder of yours: " + testCase.refusal);
        }
    }
}

TEST(SingleInstanceTest, AFolderOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another user";
    QTemporaryDir temporary;
    const ScopedEnvironment runtime("XDG_RUNTIME_DIR", QByteArray());
    const ScopedEnvironment tmpdir("TMPDIR", QFile::encodeName(temporary.path()));
    // The test gets this far only with effective user 0, hence the fixed number in the name.
    const QString folder = temporary.path() + "/scrivora-0";
    ASSERT_TRUE(QDir().mkdir(folder));
    // With the right mode and a real folder, the owner is the only thing left to refuse.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);

    const Result<QString> name = SingleInstance::defaultName();
    ASSERT_FALSE(name);
    EXPECT_EQ(name.error().description, folder + " is not a private folder of yours: it belongs to user 65534");
}

// Launches started at once, each a process of its own: exactly one becomes the first instance, and every other
// hands it its file.
TEST(SingleInstanceTest, LaunchesAtOnceMakeExactlyOneFirstInstanceThatGetsEveryFile)
{
    // Eight launches compete in each round, and the race is repeated four times with a fresh
    // socket path, since a single round could happen to run in a harmless order.
    constexpr int launches = 8;
    constexpr int rounds = 4;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        QTemporaryDir folder;
        const QString name = folder.path() + "/scrivora.socket";
        std::vector<std::unique_ptr<QProcess>> processes;
        std::vector<QByteArray> outputs(launches);
        for (int i = 0; i < launches; ++i) {
            processes.push_back(std::make_unique<QProcess>());
            processes.back()->start(SINGLE_INSTANCE_PROBE, {name, QString("/media/launch %1.wav").arg(i)});
            ASSERT_TRUE(processes.back()->waitForStarted(hangCeilingMs));
        }
        // Every probe is waiting on its standard input; a line each lets them all go together.
        for (const auto& process : processes)
            process->write("go\n");
        // Adds to what was read before, because an answer or a file line may be split between two
        // reads.
        const auto readAll = [&] {
            for (int i = 0; i < launches; ++i)
                outputs[i] += processes[i]->readAllStandardOutput();
        };
        // The line end is part of the comparison, so a half-arrived answer does not count.
        const auto answered = [&](int i) { return outputs[i].startsWith("first\n") || outputs[i].startsWith("handed\n"); };
        ASSERT_TRUE(QTest::qWaitFor([&] {
            readAll();
            for (int i = 0; i < launches; ++i)
                if (!answered(i))
                    return false;
            return true;
        }, hangCeilingMs));

        std::vector<int> firsts;
        for (int i = 0; i < launches; ++i)
            if (outputs[i].startsWith("first\n"))
                firsts.push_back(i);
        // Two firsts would mean that two processes both hold the name, and none would mean that
        // every launch gave way.
        ASSERT_EQ(firsts.size(), 1u);
        const int first = firsts.front();
        // The first instance got its own file from its own command line, so only the other seven
        // are looked for in its output.
        const auto allHandedOver = [&] {
            for (int i = 0; i < launches; ++i)
                if (i != first && !outputs[first].contains(QString("file /media/launch %1.wav\n").arg(i).toUtf8()))
                    return false;
            return true;
        };
        EXPECT_TRUE(QTest::qWaitFor([&] { readAll(); return allHandedOver(); }, hangCeilingMs)) << outputs[first].toStdString();
        for (int i = 0; i < launches; ++i) {
            if (i == first)
                continue;
            // waitForFinished says false for a process that has already ended.
            ASSERT_TRUE(processes[i]->state() == QProcess::NotRunning || processes[i]->waitForFinished(hangCeilingMs));
            EXPECT_EQ(processes[i]->exitCode(), 0);
        }
        // The first instance goes on listening until it is told to stop; the others have ended by
        // themselves.
        processes[first]->terminate();
        ASSERT_TRUE(processes[first]->waitForFinished(hangCeilingMs));
    }
}

// The session's runtime folder is used only when it is the user's alone; a shared one (another user could
// listen first and be handed the user's files) gives way to the private fallback folder.
TEST(SingleInstanceTest, ARuntimeFolderOthersCanReachIsPassedOverForTheFallback)
{
    // used says whether the runtime folder is expected to be chosen over the fallback. needsRoot
    // marks a case that has to change a folder's owner.
    struct Case {
        const char* name;
        std::function<bool(const QString& runtime)> prepare;
        bool used;
        bool needsRoot = false;
    };
    const auto folderWithMode = [](mode_t mode) {
        return [mode](const QString& runtime) {
            return QDir().mkdir(runtime) && ::chmod(QFile::encodeName(runtime).constData(), mode) == 0;
        };
    };
    const Case cases[] = {
        {"private", folderWithMode(0700), true},
        {"shared like the temporary folder", folderWithMode(01777), false},
        {"others may enter", folderWithMode(0755), false},
        {"a link to a private folder",
         [](const QString& runtime) {
             // The target has mode 0700, so being a link is the only ground for passing it over.
             return QDir().mkdir(runtime + ".real") && ::chmod(QFile::encodeName(runtime + ".real").constData(), 0700) == 0
                 && QFile::link(runtime + ".real", runtime);
         },
         false},
        {"another user's",
         [](const QString& runtime) {
             // The mode is the accepted one, which leaves the owner as the only difference from
             // the "private" case.
             return QDir().mkdir(runtime) && ::chmod(QFile::encodeName(runtime).constData(), 0700) == 0
                 && ::chown(QFile::encodeName(runtime).constData(), 65534, 65534) == 0;
         },
         false, true},
        {"missing", [](const QString&) { return true; }, false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Only root can give a folder to another user.
        if (testCase.needsRoot && ::geteuid() != 0)
            continue;
        QTemporaryDir temporary;
        const QString runtime = temporary.path() + "/runtime";
        ASSERT_TRUE(testCase.prepare(runtime));
        const ScopedEnvironment session("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        const ScopedEnvironment tmpdir("TMPDIR", QFile::encodeName(temporary.path()));

        // An unsuitable runtime folder is no error here: defaultName() must still succeed and move
        // on to the folder under TMPDIR.
        const Result<QString> name = SingleInstance::defaultName();

        ASSERT_TRUE(name) << name.error().description.toStdString();
        const QString fallback = temporary.path() + "/scrivora-" + QString::number(::geteuid()) + "/scrivora.socket";
        // For user 1000 the fallback is "scrivora-1000/scrivora.socket" in the temporary folder,
        // and a runtime folder that is used holds the socket directly.
        EXPECT_EQ(name.value(), testCase.used ? runtime + "/scrivora.socket" : fallback);
    }
}

// One connection sending a line of megabytes is cut off at the cap; a launch after it is still handed over.
TEST(SingleInstanceTest, AnOverlongLineIsRefusedAndALaunchAfterItStillArrives)
{
    QTemporaryDir folder;
    const QString name = folder.path() + "/scrivora.socket";
    // Made before the instance, so that the refusal it prints later is captured.
    StdoutCapture log;
    SingleInstance first(name);
    ASSERT_TRUE(first.claim());
    QSignalSpy launches(&first, &SingleInstance::launched);

    // A sender of its own, which says whether the instance took every byte or closed the connection on it.
    QProcess flood;
    // The line carries 4 << 20 = 4194304 letters, 64 times the cap of 65536 bytes. An instance
    // that closes the connection makes sendall() fail, which prints "refused"; one that reads it
    // all lets "taken" through.
    flood.start("python3", {"-c", R"(
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
print("connected", flush=True)
try:
    s.sendall(b"file file:///" + b"a" * (4 << 20) + b"\nactivate\n")
    print("taken", flush=True)
except OSError:
    print("refused", flush=True)
)", name});
    // The line may come in more than one piece (an unbuffered python writes the end of line on its own).
    ASSERT_TRUE(QTest::qWaitFor([&] { return flood.canReadLine(); }, hangCeilingMs));
    ASSERT_EQ(flood.readLine(), "connected\n");

    const LaunchRequest request{{QUrl::fromLocalFile("/media/after the flood.wav")}, {}};
    SingleInstance later(name);
    EXPECT_FALSE(later.claim(request));

    ASSERT_TRUE(launches.wait(hangCeilingMs));
    EXPECT_EQ(launches.takeFirst().first().value<LaunchRequest>(), request);
    ASSERT_TRUE(QTest::qWaitFor([&] { return flood.state() == QProcess::NotRunning; }, hangCeilingMs));
    EXPECT_EQ(flood.readAll(), "refused\n");
    // The flood ends with an "activate" line of its own, and nothing of it may come out as a
    // launch.
    EXPECT_TRUE(launches.isEmpty());
    EXPECT_TRUE(log.text().contains("SingleInstance: refused a request: a line is longer than 65536 bytes")) << log.text().toStdString();
}
