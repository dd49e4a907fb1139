/*
 * Exercises how API keys travel between model records, a secret store and the SQLite store file,
 * and what happens when a keyring refuses, gets locked or gives no answer. Tests with records save
 * them through a ModelContext, let the secret work finish, and then compare the records, the raw
 * bytes of both files and the rows. Store doubles take the place of a keyring: one refuses to
 * store, one can be locked, and one holds its calls at a gate. Order matters, because a save
 * returns before the keys are written: results are looked at only after finishSecretWork() or an
 * explicit wait.
 */
#include "HangCeiling.h"
#include "StoreFixture.h"

#include "model/AIServiceInstance.h"
#include "model/KeyringSecretStore.h"
#include "model/SecretStore.h"
#include "model/SqliteDatabase.h"
#include "model/SystemSetting.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/stat.h>

namespace {

class SecretKeeping : public StoreFixture {
protected:
    // A file that cannot be opened gives empty bytes, so a check that a key is absent also holds
    // when no file exists.
    QByteArray secretsFile() const
    {
        QFile file(secretsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Keeps only the permission bits: a regular file with mode 0100600 gives 0600.
    mode_t secretsMode() const
    {
        // The `struct` keyword is needed because `stat` is also a function; the braces zero the
        // value, so a failed call returns mode 0.
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(secretsPath()).constData(), &info), 0);
        return info.st_mode & 0777;
    }

    // Reads the secrets of the records loaded so far and waits until they are in.
    static void readSecrets(ModelContext& context)
    {
        bool ready = false;
        // The callback writes to a local variable by reference, so the work has to be finished
        // before this function returns.
        context.requestSecrets([&] { ready = true; });
        context.finishSecretWork();
        EXPECT_TRUE(ready);
    }
};

} // namespace

TEST_F(SecretKeeping, KeysGoToAPrivateFileNeverToTheStoreAndComeBackOnLoad)
{
    auto context = openStore();
    auto* endpoint = new AIServiceInstance("OpenAI", AIProviderType::openAI, "", "gpt", "sk-endpoint-4242");
    context->insert(endpoint);
    auto* settings = new SystemSetting();
    settings->setDeepLAPIKey("deepl-key-7373:fx");
    context->insert(settings);
    // A Status holds a value only on failure, so ASSERT_FALSE means that the save succeeded.
    ASSERT_FALSE(context->save());
    context->finishSecretWork();

    const QByteArray store = storeBytes();
    // An empty read would let the two absence checks below pass without proving anything.
    ASSERT_FALSE(store.isEmpty());
    EXPECT_FALSE(store.contains("sk-endpoint-4242"));
    EXPECT_FALSE(store.contains("deepl-key-7373"));
    EXPECT_TRUE(secretsFile().contains("sk-endpoint-4242"));
    EXPECT_TRUE(secretsFile().contains("deepl-key-7373:fx"));
    EXPECT_EQ(secretsMode(), 0600u);

    reopen(context);
    // Both kinds of record are fetched before the secrets are asked for, because the request
    // covers only what is loaded by then.
    AIServiceInstance* loaded = context->fetchAll<AIServiceInstance>().value().value(0);
    SystemSetting* loadedSettings = context->fetchAll<SystemSetting>().value().value(0);
    EXPECT_EQ(loaded->apiKey(), "") << "loading reads no secret";
    readSecrets(*context);
    EXPECT_EQ(loaded->apiKey(), "sk-endpoint-4242");
    EXPECT_EQ(loadedSettings->deepLAPIKey(), "deepl-key-7373:fx");
}

TEST_F(SecretKeeping, ChangedAndRemovedKeysLeaveNoOldKeyBehind)
{
    auto context = openStore();
    auto* endpoint = new AIServiceInstance("OpenAI", AIProviderType::openAI, "", "gpt", "first-key-1111");
    context->insert(endpoint);
    ASSERT_FALSE(context->save());
    // The first save has not been waited for, so this change may overtake the writing of the first
    // key; the second key must win either way.
    endpoint->setApiKey("second-key-2222");
    ASSERT_FALSE(context->save());
    context->finishSecretWork();
    EXPECT_FALSE(secretsFile().contains("first-key-1111"));
    EXPECT_TRUE(secretsFile().contains("second-key-2222"));
    context->remove(endpoint);
    ASSERT_FALSE(context->save());
    context->finishSecretWork();
    EXPECT_FALSE(secretsFile().contains("second-key-2222"));
    // Checked again because the file has been changed since it was created, and a change must not
    // widen its permissions.
    EXPECT_EQ(secretsMode(), 0600u);
}

TEST_F(SecretKeeping, AnUnsetDeepLKeyStaysUnsetAndAnEmptyOneStaysEmpty)
{
    auto context = openStore();
    auto* unset = new SystemSetting();
    auto* empty = new SystemSetting();
    empty->setDeepLAPIKey("");
    context->insert(unset);
    context->insert(empty);
    // Noted before reopening, since afterwards the two settings can be told apart only by id.
    const QString emptyId = empty->id();
    ASSERT_FALSE(context->save());
    reopen(context);
    // The result is not needed: this loads the records so that the next call has something to read
    // secrets for. The loop below counts on getting these same records back.
    context->fetchAll<SystemSetting>();
    readSecrets(*context);
    // An unset key is nullopt and an empty one is a string of length zero; a store that mixed them
    // up would fail for one of the two records.
    for (SystemSetting* settings : context->fetchAll<SystemSetting>().value())
        EXPECT_EQ(settings->deepLAPIKey(), settings->id() == emptyId ? std::optional<QString>("") : std::nullopt);
}

// Without a session bus the fallback file is announced once and lies in the data folder.
TEST_F(SecretKeeping, WithoutASecretServiceTheFallbackFileIsAnnouncedOnce)
{
    const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // Nothing listens at this path, so no session bus can be reached and the choice must fall on
    // the file.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(home.path()) + "/no-bus");
    testing::internal::CaptureStdout();
    Result<std::shared_ptr<SecretStore>> first = SecretStore::create();
    // A second store shows that the notice is printed once for both, not once for each store.
    Result<std::shared_ptr<SecretStore>> second = SecretStore::create();
    const QString beforeUse = QString::fromStdString(testing::internal::GetCapturedStdout());
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(beforeUse, "") << "the store is chosen when first used";
    // A fresh capture separates what first use prints from what creation printed.
    testing::internal::CaptureStdout();
    ASSERT_FALSE(first.value()->store("record", "value"));
    // The second store reads what the first one wrote, because both work on the same file.
    EXPECT_EQ(second.value()->read("record").value(), "value");
    const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
    qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
    EXPECT_EQ(printed.count('\n'), 1) << printed.toStdString();
    EXPECT_TRUE(printed.contains(home.dataHome() + "/Quillmark/data/secrets.json")) << printed.toStdString();
    EXPECT_EQ(secretsMode(), 0600u);
}

namespace {

// A secret store that answers but can store nothing, like a Secret Service without a default collection.
class RefusingSecretStore : public SecretStore {
public:
    // Reading succeeds and finds nothing, so only an attempt to store brings out the refusal.
    Result<std::optional<QString>> read(const QString&) override { return std::optional<QString>(); }
    Status store(const QString& recordId, const QString&) override
    {
        ++storeCalls;
        return AppError{"SecretService", 1, "Cannot store the secret of " + recordId + ": no default collection", {}};
    }
    Status remove(const QString&) override { return std::nullopt; }

    // Lets a test tell a keyring that was tried once from one that is asked again for each key.
    int storeCalls = 0;
};

// A secret store in memory that works until it is locked; locked, it refuses every call, as a keyring
// does when its unlock prompt is dismissed.
class MemorySecretStore : public SecretStore {
public:
    Result<std::optional<QString>> read(const QString& recordId) override
    {
        // The error is unwrapped because a Result is built from an AppError, while the other two
        // methods can pass the Status on as it is.
        if (Status refused = refusal("read"))
            return *refused;
        // A missing secret is a successful answer without a value; an error comes back only when
        // the store is locked.
        return secrets.contains(recordId) ? std::optional<QString>(secrets.value(recordId)) : std::nullopt;
    }
    Status store(const QString& recordId, const QString& secret) override
    {
        if (Status refused = refusal("store"))
            return refused;
        secrets.insert(recordId, secret);
        return std::nullopt;
    }
    Status remove(const QString& recordId) override
    {
        if (Status refused = refusal("remove"))
            return refused;
        secrets.remove(recordId);
        return std::nullopt;
    }

    // Public so that tests can seed and inspect it. No lock guards it, so it is touched only while
    // no call is being performed.
    QHash<QString, QString> secrets;
    bool locked = false;
    int refusedCalls = 0;

private:
    // Counts and words the refusal for all three calls, so `refusedCalls` is the total over
    // reading, storing and removing. Gives nullopt, and counts nothing, while unlocked.
    Status refusal(const QString& call)
    {
        if (!locked)
            return std::nullopt;
        ++refusedCalls;
        return AppError{"SecretService", 2, "Cannot " + call + ": the collection is locked", {}};
    }
};

// Reads one text through a connection of its own. A missing result becomes "(no row)", which keeps
// it apart from a column that holds an empty string.
QString queryStore(const QString& storePath, const QString& sql)
{
    auto database = SqliteDatabase::open(storePath);
    EXPECT_TRUE(database.ok());
    return database.value()->queryText(sql).value().value_or("(no row)");
}

qint64 storedRows(const QString& storePath, const char* table)
{
    // A table name cannot be bound as an SQL parameter, so it is put into the statement as a
    // quoted identifier.
    return queryStore(storePath, QString("SELECT count(*) FROM \"%1\"").arg(table)).toLongLong();
}

// Returns void because the ASSERT macros leave the function with a plain return. A failure here
// ends this helper, not the test that called it.
void runSql(const QString& storePath, const QString& sql)
{
    auto database = SqliteDatabase::open(storePath);
    ASSERT_TRUE(database.ok());
    ASSERT_FALSE(database.value()->execute(sql));
}

// A store as an older version left it: keys in clear in their columns. Returns the endpoints' ids.
QStringList writeStoreWithClearKeys(std::unique_ptr<ModelContext> context, const QString& path)
{
    // The keys start out empty, so saving puts none of the old values into the secret store; the
    // SQL below writes them straight into the columns.
    auto* first = new AIServiceInstance("OpenAI", AIProviderType::openAI, "", "gpt", "");
    auto* second = new AIServiceInstance("Google", AIProviderType::google, "", "gemini", "");
    auto* settings = new SystemSetting();
    settings->setDeepLAPIKey("");
    // The list type is spelled out because the three pointers differ in type and meet only in
    // their base class.
    for (PersistentRecord* record : std::initializer_list<PersistentRecord*>{first, second, settings})
        context->insert(record);
    EXPECT_FALSE(context->save());
    // The ids are copied while the records still exist; closing the context on the next line ends
    // their use.
    const QStringList ids{first->id(), second->id()};
    context.reset();
    // The settings need no WHERE, as the store holds just one such row.
    runSql(path, QString("UPDATE AIServiceInstance SET apiKey = 'sk-old-1111' WHERE id = '%1';"
                         "UPDATE AIServiceInstance SET apiKey = 'sk-old-2222' WHERE id = '%2';"
                         "UPDATE SystemSetting SET deepLAPIKey = 'deepl-old-3333:fx';")
                     .arg(ids[0], ids[1]));
    return ids;
}

} // namespace

TEST_F(SecretKeeping, ASecretStoreThatCannotStoreNeverStopsTheRecordsFromBeingSaved)
{
    auto refusing = std::make_shared<RefusingSecretStore>();
    auto opened = ModelContext::open(storePath(), refusing);
    ASSERT_TRUE(opened.ok());
    std::unique_ptr<ModelContext> context = std::move(opened.value());
    QStringList reported;
    // Connected before the first save so that no failure can go by unheard.
    QObject::connect(context.get(), &ModelContext::secretWriteFailed,
                     [&](const QString& message) { reported.append(message); });

    auto* settings = new SystemSetting();
    settings->setDeepLAPIKey("deepl-key-7373:fx");
    context->insert(settings);
    // The job and its segment carry no key; they show that a refused key does not hold back other
    // records of the same save.
    auto* job = new TranscribeJob(JobType::audio, "Talk", "", "");
    context->insert(job);
    new TranscribeSegment("Hello", job, 0, 1, 1, 0);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(context->save());
    context->finishSecretWork();
    auto* endpoint = new AIServiceInstance("OpenAI", AIProviderType::openAI, "", "gpt", "sk-endpoint-4242");
    context->insert(endpoint);
    auto* later = new TranscribeJob(JobType::audio, "Later", "", "");
    context->insert(later);
    new TranscribeSegment("Again", later, 0, 1, 1, 0);
    EXPECT_FALSE(context->save());
    context->finishSecretWork();
    const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());

    // Each of the two saves brings one new key, so the store is asked twice and two failures are
    // printed.
    EXPECT_EQ(refusing->storeCalls, 2);
    EXPECT_EQ(printed.count("Failed to save an API key: "), 2) << printed.toStdString();
    // Only the first failure is signalled, although both are printed; secretFailure() goes on
    // returning that first message.
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].startsWith("An API key could not be saved: ")) << reported[0].toStdString();
    EXPECT_EQ(context->secretFailure(), reported[0]);
    // A refused key does not leave the context with unsaved changes, and the records below keep
    // their keys in memory for this run.
    EXPECT_FALSE(context->hasChanges());
    EXPECT_EQ(settings->deepLAPIKey(), "deepl-key-7373:fx");
    EXPECT_EQ(endpoint->apiKey(), "sk-endpoint-4242");
    EXPECT_FALSE(storeBytes().contains("sk-endpoint-4242"));

    // The context is closed before the rows are counted through a separate connection.
    context.reset();
    EXPECT_EQ(storedRows(storePath(), "TranscribeJob"), 2);
    EXPECT_EQ(storedRows(storePath(), "TranscribeSegment"), 2);
    EXPECT_EQ(storedRows(storePath(), "AIServiceInstance"), 1);
}

TEST_F(SecretKeeping, TheKeyringIsUsedOnlyWhenItCanStoreAndReadBack)
{
    auto working = std::make_shared<MemorySecretStore>();
    // The store is handed a function that supplies the keyring, not the keyring itself, so the
    // keyring can be opened on first use.
    KeyringSecretStore kept([&] { return working; }, secretsPath());
    ASSERT_FALSE(kept.store("record", "value"));
    EXPECT_EQ(working->secrets, (QHash<QString, QString>{{"record", "value"}})) << "the probe leaves nothing behind";
    // No file holds the record, which together with the missing secrets file shows that the key
    // went to the keyring alone.
    EXPECT_EQ(kept.fileHolding("record"), std::nullopt);
    EXPECT_FALSE(QFile::exists(secretsPath()));

    auto refusing = std::make_shared<RefusingSecretStore>();
    int opened = 0;
    // Counts how often the keyring is opened: two stores and a read must share a single attempt.
    KeyringSecretStore refused([&] { ++opened; return refusing; }, secretsPath());
    testing::internal::CaptureStdout();
    ASSERT_FALSE(refused.store("record", "value")) << "kept in the file all the same";
    ASSERT_FALSE(refused.store("other", "second value"));
    EXPECT_EQ(refused.read("record").value(), "value");
    const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(refusing->storeCalls, 1) << "only the probe asked the keyring";
    EXPECT_EQ(refused.fileHolding("record"), secretsPath());
    EXPECT_EQ(printed.count('\n'), 1) << printed.toStdString();
    // "value" is also part of "second value", so this one check covers both secrets.
    EXPECT_FALSE(printed.contains("value")) << printed.toStdString();
    EXPECT_EQ(secretsMode(), 0600u);
}

// A keyring locked after it was chosen refuses one call; that call and every later one of the run go
// to the file, so its unlock prompt is not brought up again each time a key is touched.
TEST_F(SecretKeeping, AKeyringThatRefusesLaterIsAskedNothingMoreThisRun)
{
    auto keyring = std::make_shared<MemorySecretStore>();
    KeyringSecretStore keyringStore([&] { return keyring; }, secretsPath());
    // This call succeeds while the keyring is unlocked, which settles the choice for the keyring
    // before it gets locked.
    ASSERT_FALSE(keyringStore.store("before", "in the keyring"));
    keyring->locked = true;
    testing::internal::CaptureStdout();
    ASSERT_FALSE(keyringStore.store("typed", "sk-typed-5151")) << "the key is kept all the same";
    EXPECT_EQ(keyringStore.read("typed").value(), "sk-typed-5151");
    // The read succeeds without a value instead of failing, because it goes to the file, where
    // "before" was never written.
    EXPECT_EQ(keyringStore.read("before").value(), std::nullopt) << "what the locked keyring holds is out of reach";
    EXPECT_EQ(keyringStore.fileHolding("typed"), secretsPath());
    ASSERT_FALSE(keyringStore.remove("typed"));
    EXPECT_EQ(keyringStore.fileHolding("typed"), std::nullopt);
    const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
    // Only the storing of "typed" reached the locked keyring; the two reads and the removal after
    // it went to the file, so the count stays at 1.
    EXPECT_EQ(keyring->refusedCalls, 1);
    EXPECT_TRUE(printed.contains("the keyring refused a secret (Cannot store: the collection is locked)"))
        << printed.toStdString();
    EXPECT_FALSE(printed.contains("sk-typed-5151"));
}


TEST_F(SecretKeeping, KeysAnOlderStoreKeptInClearAreMovedIntoTheSecretStoreOnce)
{
    const QStringList ids = writeStoreWithClearKeys(openStore(), storePath());
    // The secret store already holds a key for the second endpoint: that one is newer and stays.
    ASSERT_FALSE(secrets->store(ids[1], "sk-newer-5555"));
    // Confirms that the old keys really lie in the file, without which their later absence would
    // mean nothing.
    ASSERT_TRUE(storeBytes().contains("sk-old-1111"));

    // The keys are moved while the store is being opened, so the capture has to surround
    // openStore().
    testing::internal::CaptureStdout();
    auto context = openStore();
    const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
    // Three keys leave their columns, including the second endpoint's, which is cleared although
    // its value is not taken over.
    EXPECT_EQ(printed.count("from the store file into the secret store"), 3) << printed.toStdString();
    // The raw bytes are searched because SQLite can leave old text in the file after a column has
    // been overwritten.
    for (const char* key : {"sk-old-1111", "sk-old-2222", "deepl-old-3333"})
        EXPECT_FALSE(storeBytes().contains(key)) << key;
    // Two empty strings joined by "|" give exactly "|". group_concat skips NULL, so this also
    // shows that both columns are empty and not NULL.
    EXPECT_EQ(queryStore(storePath(), "SELECT group_concat(apiKey, '|') FROM AIServiceInstance"), "|");
    EXPECT_EQ(queryStore(storePath(), "SELECT deepLAPIKey FROM SystemSetting"), "");
    EXPECT_TRUE(secretsFile().contains("sk-old-1111"));
    EXPECT_TRUE(secretsFile().contains("deepl-old-3333:fx"));
    // The old key of the second endpoint is dropped, since storing it would have replaced the
    // newer one.
    EXPECT_FALSE(secretsFile().contains("sk-old-2222"));

    const QList<AIServiceInstance*> endpoints = context->fetchAll<AIServiceInstance>().value();
    context->fetchAll<SystemSetting>();
    readSecrets(*context);
    QHash<QString, QString> keys;
    for (AIServiceInstance* endpoint : endpoints)
        keys.insert(endpoint->id(), endpoint->apiKey());
    EXPECT_EQ(keys.value(ids[0]), "sk-old-1111");
    EXPECT_EQ(keys.value(ids[1]), "sk-newer-5555");
    EXPECT_EQ(context->fetchAll<SystemSetting>().value().value(0)->deepLAPIKey(), "deepl-old-3333:fx");

    testing::internal::CaptureStdout();
    // The columns are empty by now, so opening once more finds nothing to move and prints nothing
    // about it.
    reopen(context);
    EXPECT_EQ(QString::fromStdString(testing::internal::GetCapturedStdout()).count("into the secret store"), 0);
}

TEST_F(SecretKeeping, AKeyThatCannotBeMovedStaysInItsColumnAndInUse)
{
    const QStringList ids = writeStoreWithClearKeys(openStore(), storePath());
    testing::internal::CaptureStdout();
    auto opened = ModelContext::open(storePath(), std::make_shared<RefusingSecretStore>());
    ASSERT_TRUE(opened.ok());
    std::unique_ptr<ModelContext> context = std::move(opened.value());
    // The move fails during opening, before anyone could connect to the signal, so the failure has
    // to be available here afterwards.
    ASSERT_TRUE(context->secretFailure().has_value());

    // Picked by id because the order of the fetched records is not relied on.
    AIServiceInstance* endpoint = nullptr;
    for (AIServiceInstance* candidate : context->fetchAll<AIServiceInstance>().value())
        if (candidate->id() == ids[0])
            endpoint = candidate;
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->apiKey(), "sk-old-1111");
    // Changing another field of each record makes the save write both rows again; that must not
    // wipe the clear keys, which exist nowhere else.
    endpoint->setName("Renamed");
    context->fetchAll<SystemSetting>().value().value(0)->setTheme("dark");
    EXPECT_FALSE(context->save());
    context->finishSecretWork();
    // Ends the capture; what was printed is not part of this test.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(queryStore(storePath(), QString("SELECT apiKey FROM AIServiceInstance WHERE id = '%1'").arg(ids[0])),
              "sk-old-1111");
    EXPECT_EQ(queryStore(storePath(), "SELECT deepLAPIKey FROM SystemSetting"), "deepl-old-3333:fx");
}

namespace {

// A secret store whose calls wait until the test lets them through, like a Secret Service showing a
// password prompt; it notes each call and the thread it came on.
class PromptingSecretStore : public MemorySecretStore {
    // Notes the call, waits until calls are let through, performs it and notes it done.
    template <typename Call>
    auto gated(const QString& call, const Call& perform)
    {
        // Held while the call is noted and while it waits, so a test sees the list of calls and
        // the gate in a consistent state.
        std::unique_lock lock(m_mutex);
        m_calls.append(call);
        m_threads.insert(QThread::currentThread());
        m_changed.notify_all();
        // Waiting releases the mutex, which lets the test read the calls and open the gate
        // meanwhile. The condition is tested first, so an open gate does not delay the call.
        m_changed.wait(lock, [this] { return m_open; });
        // The call is performed without the lock and noted as done only afterwards. Whoever sees
        // it in `m_done` can therefore count on its effect being in `secrets`.
        lock.unlock();
        auto outcome = perform();
        lock.lock();
        m_done.append(call);
        m_changed.notify_all();
        return outcome;
    }

public:
    Result<std::optional<QString>> read(const QString& recordId) override
    {
        // The qualified name reaches the base version; a plain read() would call this override
        // again without end.
        return gated("read " + recordId, [&] { return MemorySecretStore::read(recordId); });
    }
    Status store(const QString& recordId, const QString& secret) override
    {
        return gated("store " + recordId, [&] { return MemorySecretStore::store(recordId, secret); });
    }
    Status remove(const QString& recordId) override
    {
        return gated("remove " + recordId, [&] { return MemorySecretStore::remove(recordId); });
    }

    // A lasting switch, not a single pass: once open, it lets all later calls through until it is
    // closed again. Closing it does not stop calls that have already passed.
    void letThrough(bool open)
    {
        std::lock_guard lock(m_mutex);
        m_open = open;
        m_changed.notify_all();
    }
    QStringList calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    bool calledOn(QThread* thread) const
    {
        std::lock_guard lock(m_mutex);
        return m_threads.contains(thread);
    }
    // Waits for a call to arrive (a call arrives at once or never: nothing here waits on a clock).
    bool waitForCall() const
    {
        std::unique_lock lock(m_mutex);
        // The ceiling turns a call that never arrives into a false result instead of a test that
        // hangs.
        return m_changed.wait_for(lock, hangCeiling, [this] { return !m_calls.isEmpty(); });
    }
    // Waits for a call, once let through, to be done.
    bool waitUntilDone(const QString& call) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, hangCeiling, [&] { return m_done.contains(call); });
    }

private:
    // Mutable so that the const methods can lock and wait.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    // Open at first, so the store behaves like its base class until a test closes the gate.
    bool m_open = true;
    QStringList m_calls;
    QStringList m_done;
    QSet<QThread*> m_threads;
};

} // namespace

TEST_F(SecretKeeping, SecretsAreReadOnlyWhenNeededOffTheMainThreadAndATypedKeyWins)
{
    auto prompting = std::make_shared<PromptingSecretStore>();
    {
        auto opened = ModelContext::open(storePath(), prompting);
        ASSERT_TRUE(opened.ok());
        opened.value()->insert(new AIServiceInstance("OpenAI", AIProviderType::openAI, "", "gpt", "sk-stored-1111"));
        auto* settings = new SystemSetting();
        settings->setDeepLAPIKey("deepl-stored-2222");
        opened.value()->insert(settings);
        ASSERT_FALSE(opened.value()->save());
        // Lets the keys arrive while the gate is open, before the context goes out of scope and
        // the next one opens the same file.
        opened.value()->finishSecretWork();
    }
    ASSERT_EQ(prompting->secrets.size(), 2);
    EXPECT_FALSE(prompting->calledOn(QThread::currentThread()));

    prompting->letThrough(false);
    // Counted as a baseline, because the calls of the first context are still in the list.
    const qsizetype callsBefore = prompting->calls().size();
    auto opened = ModelContext::open(storePath(), prompting);
    ASSERT_TRUE(opened.ok());
    ModelContext& context = *opened.value();
    AIServiceInstance* endpoint = context.fetchAll<AIServiceInstance>().value().value(0);
    SystemSetting* settings = context.fetchAll<SystemSetting>().value().value(0);
    ASSERT_TRUE(endpoint && settings);
    EXPECT_EQ(prompting->calls().size(), callsBefore) << "opening and loading ask the secret store nothing";

    bool ready = false;
    context.requestSecrets([&] { ready = true; });
    EXPECT_FALSE(ready) << "the caller never waits for the answer";
    ASSERT_TRUE(prompting->waitForCall());
    // Runs whatever is queued for this thread; with the gate closed no answer can be among it.
    QCoreApplication::processEvents();
    EXPECT_FALSE(ready);
    // Typed while the stored key is still unanswered: the late "deepl-stored-2222" must not
    // replace it, while the untouched endpoint does get its stored key.
    settings->setDeepLAPIKey("deepl-typed-3333");

    prompting->letThrough(true);
    context.finishSecretWork();
    EXPECT_TRUE(ready);
    EXPECT_EQ(endpoint->apiKey(), "sk-stored-1111");
    EXPECT_EQ(settings->deepLAPIKey(), "deepl-typed-3333");
    EXPECT_FALSE(prompting->calledOn(QThread::currentThread()));

    bool again = false;
    context.requestSecrets([&] { again = true; });
    // The callback has run inside requestSecrets() itself, with no finishSecretWork() in between.
    EXPECT_TRUE(again) << "secrets already read are not asked for again";
}

// A keyring that gives no answer is given up on (in the app, by the key field after its wait): the call
// waiting for it and every later one go to the file. Its late answer overwrites nothing: this run reads
// the file, and the next moves the newest key into the keyring and out of the file.
TEST_F(SecretKeeping, AKeyringGivenUpOnKeepsTheKeyInTheFileAndItsLateAnswerChangesNothing)
{
    auto keyring = std::make_shared<PromptingSecretStore>();
    // Put in directly, past the gate, as a key from an earlier run.
    keyring->secrets.insert("record", "older-1111");
    keyring->letThrough(false);
    KeyringSecretStore keyringStore([&] { return keyring; }, secretsPath());
    // Starts out as an error, so the later EXPECT_FALSE proves that store() returned and reported
    // success.
    Status typed = AppError{"test", 1, "not stored yet", {}};
    // Needs a thread of its own, because the call blocks until the keyring answers or is given up
    // on.
    std::thread typing([&] { typed = keyringStore.store("record", "newer-2222"); });
    ASSERT_TRUE(keyring->waitForCall());
    testing::internal::CaptureStdout();
    keyringStore.giveUpOnKeyring();
    // The gate is still closed, so the thread can end only because giving up released the waiting
    // call.
    typing.join();
    EXPECT_FALSE(typed);
    EXPECT_EQ(keyringStore.fileHolding("record"), secretsPath());
    ASSERT_FALSE(keyringStore.store("record", "newest-3333"));
    const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
    // That one call is the first store of "record", still held at the gate; "newest-3333" went to
    // the file without asking.
    EXPECT_EQ(keyring->calls().size(), 1) << "the keyring is asked nothing more this run";
    EXPECT_EQ(printed.count('\n'), 1) << printed.toStdString();
    EXPECT_TRUE(printed.contains("the keyring did not answer")) << printed.toStdString();

    keyring->letThrough(true);
    // The late write happens on another thread after the gate opens, so `secrets` is looked at
    // only once it is noted as done.
    ASSERT_TRUE(keyring->waitUntilDone("store record"));
    EXPECT_EQ(keyring->secrets.value("record"), "newer-2222") << "the late answer landed";
    EXPECT_EQ(keyringStore.read("record").value(), "newest-3333");

    // A new object on the same keyring and file plays the next run: having given up counts only
    // for the store that did so.
    KeyringSecretStore nextRun([&] { return keyring; }, secretsPath());
    EXPECT_EQ(nextRun.read("record").value(), "newest-3333");
    // The read has replaced the late "newer-2222" in the keyring with the key from the file, which
    // then no longer holds it.
    EXPECT_EQ(keyring->secrets.value("record"), "newest-3333");
    EXPECT_EQ(nextRun.fileHolding("record"), std::nullopt) << "the key is in one place";
}

TEST_F(SecretKeeping, ARecordRemovedBeforeItsSecretWasReadTakesItsSecretWithIt)
{
    auto memory = std::make_shared<MemorySecretStore>();
    QString id;
    {
        auto opened = ModelContext::open(storePath(), memory);
        ASSERT_TRUE(opened.ok());
        auto* endpoint = new AIServiceInstance("OpenAI", AIProviderType::openAI, "", "gpt", "sk-stored-1111");
        id = endpoint->id();
        opened.value()->insert(endpoint);
        ASSERT_FALSE(opened.value()->save());
        opened.value()->finishSecretWork();
    }
    ASSERT_TRUE(memory->secrets.contains(id));
    auto opened = ModelContext::open(storePath(), memory);
    ASSERT_TRUE(opened.ok());
    // No secrets were requested, so the loaded record does not know its key; the removal has to
    // find the secret by the record's id.
    opened.value()->remove(opened.value()->fetchAll<AIServiceInstance>().value().value(0));
    ASSERT_FALSE(opened.value()->save());
    opened.value()->finishSecretWork();
    EXPECT_FALSE(memory->secrets.contains(id));
}
