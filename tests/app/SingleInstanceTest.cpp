#include "HangCeiling.h"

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

TEST(SingleInstanceTest, ASecondClaimHandsItsRequestToTheFirstInstance)
{
    QTemporaryDir folder;
    const QString name = folder.path() + "/scrivora.socket";
    SingleInstance first(name);
    ASSERT_TRUE(first.claim());
    QSignalSpy launches(&first, &SingleInstance::launched);

    const LaunchRequest requests[] = {
        {},
        {{QUrl::fromLocalFile("/media/talk one.wav"), QUrl::fromLocalFile("/media/line\nbreak%20é.mp4")}, "recording"},
        {{}, "appRecording"},
    };
    for (const LaunchRequest& request : requests) {
        SingleInstance second(name);
        EXPECT_FALSE(second.claim(request));
        ASSERT_TRUE(launches.wait(hangCeilingMs));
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
    QFile leftover(name);
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();

    SingleInstance instance(name);
    EXPECT_TRUE(instance.claim());
    SingleInstance later(name);
    EXPECT_FALSE(later.claim());
}

TEST(SingleInstanceTest, ASecondLaunchWithTwoFilesMakesTwoJobsInTheFirstInstance)
{
    QTemporaryDir home;
    QDir(home.path()).mkpath("run");
    QDir(home.path()).mkpath("media");
    for (const QString file : {"first.wav", "second.wav"}) {
        QFile wav(home.path() + "/media/" + file);
        ASSERT_TRUE(wav.open(QIODevice::WriteOnly));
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
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(SCRIVORA_APP, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(home.path() + "/run/scrivora.socket"); }, hangCeilingMs));

    // One file named relative to the second launch's own folder, which the first instance does not share.
    QProcess second;
    second.setProcessEnvironment(environment);
    second.setWorkingDirectory(home.path() + "/media");
    second.start(SCRIVORA_APP, {"first.wav", home.path() + "/media/second.wav"});
    ASSERT_TRUE(second.waitForFinished(hangCeilingMs));
    EXPECT_EQ(second.exitCode(), 0);

    QByteArray output;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        output += first.readAll();
        return output.contains("Another launch asked for the main window");
    }, hangCeilingMs)) << output.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);

    const QString store = home.path() + "/share/Quillmark/default.store";
    EXPECT_TRUE(QTest::qWaitFor([&] { return queryStore(store, "SELECT count(*) FROM TranscribeJob") == "2"; }, hangCeilingMs));
    EXPECT_EQ(queryStore(store, "SELECT title FROM TranscribeJob ORDER BY title"), "first.wav\nsecond.wav");
    first.terminate();
    first.waitForFinished(hangCeilingMs);
}

namespace {

// Sets an environment variable for one test and puts back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value) : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    ~ScopedEnvironment() { m_had ? qputenv(m_name, m_old) : qunsetenv(m_name); }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

} // namespace

// Without a session runtime folder the socket goes into a folder in the temporary folder that another user
// could have made first: it is used only when it is a folder of this user's that nobody else can enter.
TEST(SingleInstanceTest, WithoutARuntimeFolderTheSocketLivesInAPrivateFolder)
{
    struct Case {
        const char* name;
        std::function<bool(const QString& folder)> prepare;
        const char* refusal; // empty when the folder is used
    };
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
             return QDir().mkdir(folder + ".real") && QFile::link(folder + ".real", folder);
         }, "it is not a folder"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QTemporaryDir temporary;
        const ScopedEnvironment runtime("XDG_RUNTIME_DIR", QByteArray());
        const ScopedEnvironment tmpdir("TMPDIR", QFile::encodeName(temporary.path()));
        const QString folder = temporary.path() + "/scrivora-" + QString::number(::geteuid());
        ASSERT_TRUE(testCase.prepare(folder));

        const Result<QString> name = SingleInstance::defaultName();
        if (QByteArray(testCase.refusal).isEmpty()) {
            ASSERT_TRUE(name) << name.error().description.toStdString();
            EXPECT_EQ(name.value(), folder + "/scrivora.socket");
            struct stat status {};
            ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, 0700u);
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
    const QString folder = temporary.path() + "/scrivora-0";
    ASSERT_TRUE(QDir().mkdir(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);

    const Result<QString> name = SingleInstance::defaultName();
    ASSERT_FALSE(name);
    EXPECT_EQ(name.error().description, folder + " is not a private folder of yours: it belongs to user 65534");
}
