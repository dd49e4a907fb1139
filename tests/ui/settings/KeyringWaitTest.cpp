#include "CountedKeyring.h"
#include "CountedKeyringTest.h"
#include "FakeScheduler.h"
#include "HangCeiling.h"
#include "KeyringBus.h"
#include "KeyringDaemon.h"
#include "PrivateBus.h"
#include "TempHome.h"

#include "model/AIServiceInstance.h"
#include "model/HubAccessToken.h"
#include "model/KeyringSecretStore.h"
#include "model/ModelContext.h"
#include "model/SecretFileStore.h"
#include "model/SecretServiceStore.h"
#include "model/SystemSetting.h"
#include "model/SystemSettingVM.h"
#include "ui/settings/AIServiceCardVM.h"
#include "ui/settings/AIServiceSettingVM.h"
#include "ui/settings/SpeakerPresetSettingVM.h"
#include "ui/settings/TranslateSettingsVM.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QString kWaiting = QStringLiteral("Waiting for the keyring…");

// One run of the app over a data folder, with every page that has a key field: a secret store of its
// own, as a new process has, shared by the store's records and the hub token.
struct AppRun {
    static std::unique_ptr<AppRun> start(const QString& dataHome, const std::shared_ptr<std::atomic<int>>& keyringCalls)
    {
        auto run = std::make_unique<AppRun>();
        // The store's own wait is beyond any test, so the pages' wait on the fake clock gives up first.
        run->secrets = std::make_shared<KeyringSecretStore>(
            [keyringCalls] { return std::make_shared<CountedKeyring>(keyringCalls); },
            dataHome + "/Quillmark/data/secrets.json", hangCeiling);
        const std::shared_ptr<SecretStore> shared = run->secrets;
        HubAccessToken::setStoreFactory([shared]() -> Result<std::shared_ptr<SecretStore>> { return shared; });
        auto opened = ModelContext::open(dataHome + "/default.store", run->secrets);
        if (!opened) {
            ADD_FAILURE() << opened.error().description.toStdString();
            return nullptr;
        }
        run->context = std::move(opened.value());
        run->settings = std::make_unique<SystemSettingVM>(*run->context, run->clock);
        run->deepL = std::make_unique<TranslateSettingsVM>(*run->settings, *run->context);
        run->ai = std::make_unique<AIServiceSettingVM>(*run->settings, *run->context);
        run->speakers = std::make_unique<SpeakerPresetSettingVM>(*run->context, run->clock);
        if (run->ai->cards().isEmpty())
            run->ai->addServiceInstance();
        return run;
    }

    // Every secret read and written so far is in.
    bool settled() const
    {
        return !context->secretWorkPending() && speakers->hubToken()->isRead() && !HubAccessToken::isWriting();
    }

    FakeScheduler clock;
    std::shared_ptr<KeyringSecretStore> secrets;
    std::unique_ptr<ModelContext> context;
    std::unique_ptr<SystemSettingVM> settings;
    std::unique_ptr<TranslateSettingsVM> deepL;
    std::unique_ptr<AIServiceSettingVM> ai;
    std::unique_ptr<SpeakerPresetSettingVM> speakers;
};

// The card of the AI service the tests add (the on-device one has no key and no card).
AIServiceCardVM* aiCard(const AppRun& run)
{
    return qobject_cast<AIServiceCardVM*>(run.ai->cards().value(0));
}

// A key field as its view uses it.
struct KeyField {
    const char* name;
    // Types the key and lets a save that waits for quiet run.
    void (*type)(AppRun&, const QString&);
    QString (*shown)(const AppRun&);
    KeyringNote* (*note)(const AppRun&);
    QString (*recordId)(const AppRun&);
};

void PrintTo(const KeyField& field, std::ostream* out)
{
    *out << field.name;
}

const KeyField kKeyFields[] = {
    {"DeepL",
     [](AppRun& run, const QString& key) {
         run.deepL->setApiKey(key);
         run.clock.advance(1s);
     },
     [](const AppRun& run) { return run.deepL->apiKey(); },
     [](const AppRun& run) { return run.deepL->keyring(); },
     [](const AppRun& run) { return run.settings->setting()->id(); }},
    {"AIService",
     [](AppRun& run, const QString& key) { aiCard(run)->setApiKey(key); },
     [](const AppRun& run) { return aiCard(run)->apiKey(); },
     [](const AppRun& run) { return run.ai->keyring(); },
     [](const AppRun& run) { return aiCard(run)->instanceId(); }},
    {"HubToken",
     [](AppRun& run, const QString& key) { run.speakers->hubToken()->setToken(key); },
     [](const AppRun& run) { return run.speakers->hubToken()->token(); },
     [](const AppRun& run) { return run.speakers->hubToken()->keyring(); },
     [](const AppRun&) { return HubAccessToken::secretName; }},
};

// The keyring's wait runs on the run's fake clock.
class KeyringWaitTest : public CountedKeyringTest<KeyField> {
protected:
    void SetUp() override
    {
        qunsetenv("HF_TOKEN");
        CountedKeyringTest::SetUp();
    }
    void TearDown() override { HubAccessToken::setStoreFactory([] { return SecretStore::create(); }); }

    QString keptInFile() const
    {
        return "The keyring did not store the key; it is kept in a file only you can read: " + file();
    }
    std::optional<QString> inFile(const QString& recordId) const
    {
        const Result<std::optional<QString>> read = SecretFileStore(file()).read(recordId);
        return read ? read.value() : "unreadable: " + read.error().description;
    }
    static std::optional<QString> inKeyring(const QString& recordId)
    {
        SecretServiceStore desktop;
        const Result<std::optional<QString>> read = desktop.read(recordId);
        return read ? read.value() : "unreadable: " + read.error().description;
    }
    std::unique_ptr<AppRun> startRun() const { return AppRun::start(home.dataHome(), keyringCalls); }
    // The hub token alone kept in a store of its own that waits for the keyring at most answerWait.
    void useStore(std::chrono::milliseconds answerWait) const
    {
        const std::shared_ptr<SecretStore> secrets = std::make_shared<KeyringSecretStore>(
            [calls = keyringCalls] { return std::make_shared<CountedKeyring>(calls); }, file(), answerWait);
        HubAccessToken::setStoreFactory([secrets]() -> Result<std::shared_ptr<SecretStore>> { return secrets; });
    }
    // Waits until a call waits for the stopped keyring.
    bool keyringCallWaits() const
    {
        return QTest::qWaitFor([&] { return *keyringCalls > 0; }, hangCeilingMs);
    }
    // Waits for the note to read text, which only a hang keeps from coming.
    static bool noteReads(const KeyField& field, const AppRun& run, const QString& text)
    {
        return QTest::qWaitFor([&] { return field.note(run)->text() == text; }, hangCeilingMs);
    }
};

} // namespace

// The keyring hangs from launch on: the key is kept in memory, the field says it waits, and after the
// wait the key is in the file; a later run finds it there, and once the keyring answers again the key
// moves into it and leaves the file.
TEST_P(KeyringWaitTest, AKeyTypedWhileTheKeyringHangsFromLaunchIsKeptAndFoundAgain)
{
    const KeyField& field = GetParam();
    const QString key = QStringLiteral("typed-%1-4242").arg(field.name);
    keyring.pause();
    QString recordId;
    {
        auto run = startRun();
        ASSERT_TRUE(run);
        recordId = field.recordId(*run);
        field.type(*run, key);
        EXPECT_EQ(field.shown(*run), key);
        ASSERT_TRUE(keyringCallWaits());
        run->clock.advance(KeyringNote::patience);
        EXPECT_EQ(field.note(*run)->text(), kWaiting);
        EXPECT_FALSE(QFile::exists(file())) << "the keyring is still waited for";
        testing::internal::CaptureStdout();
        run->clock.advance(KeyringNote::keyringWait);
        const bool kept = noteReads(field, *run, keptInFile());
        const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
        ASSERT_TRUE(kept) << field.note(*run)->text().toStdString();
        EXPECT_EQ(inFile(recordId), key);
        // Given up on at the end of the wait, not refused when the bus stopped waiting itself.
        EXPECT_EQ(printed.count("Warning: "), 1) << printed.toStdString();
        EXPECT_TRUE(printed.contains("Warning: the keyring did not answer")) << printed.toStdString();
        EXPECT_FALSE(printed.contains(key)) << printed.toStdString();
        EXPECT_EQ(field.shown(*run), key);
    }
    {
        auto run = startRun();
        ASSERT_TRUE(run);
        run->clock.advance(KeyringNote::patience);
        EXPECT_EQ(field.note(*run)->text(), kWaiting) << "reading waits for the keyring too";
        run->clock.advance(KeyringNote::keyringWait);
        ASSERT_TRUE(QTest::qWaitFor([&] { return field.shown(*run) == key; }, hangCeilingMs));
        EXPECT_TRUE(noteReads(field, *run, keptInFile())) << field.note(*run)->text().toStdString();
    }
    ASSERT_TRUE(resumeKeyring());
    {
        auto run = startRun();
        ASSERT_TRUE(run);
        ASSERT_TRUE(QTest::qWaitFor([&] { return run->settled(); }, hangCeilingMs));
        EXPECT_EQ(field.shown(*run), key);
        EXPECT_EQ(field.note(*run)->text(), "");
        EXPECT_EQ(inKeyring(recordId), key);
        EXPECT_EQ(inFile(recordId), std::nullopt) << "the key is in one place";
    }
}

// The keyring held the key, then hangs: the newer key goes to the file after the wait, and the newest
// straight after it without waiting again. The keyring's late answer overwrites nothing: the next run
// finds the newest key and leaves it in the keyring alone.
TEST_P(KeyringWaitTest, AKeyTypedAfterTheKeyringHungWinsOverWhatTheKeyringHeld)
{
    const KeyField& field = GetParam();
    QString recordId;
    {
        auto run = startRun();
        ASSERT_TRUE(run);
        recordId = field.recordId(*run);
        field.type(*run, "older-key-1111");
        ASSERT_TRUE(QTest::qWaitFor([&] { return run->settled() && inKeyring(recordId) == "older-key-1111"; },
                                    hangCeilingMs));
        EXPECT_EQ(field.note(*run)->text(), "");

        keyring.pause();
        field.type(*run, "newer-key-2222");
        ASSERT_TRUE(keyringCallWaits());
        run->clock.advance(KeyringNote::patience);
        EXPECT_EQ(field.note(*run)->text(), kWaiting);
        run->clock.advance(KeyringNote::keyringWait);
        ASSERT_TRUE(noteReads(field, *run, keptInFile())) << field.note(*run)->text().toStdString();
        EXPECT_EQ(inFile(recordId), "newer-key-2222");

        field.type(*run, "newest-key-3333");
        ASSERT_TRUE(QTest::qWaitFor([&] { return run->settled(); }, hangCeilingMs));
        EXPECT_EQ(inFile(recordId), "newest-key-3333") << "the keyring is not waited for again";
        EXPECT_EQ(field.note(*run)->text(), keptInFile());
    }
    ASSERT_TRUE(resumeKeyring());
    auto run = startRun();
    ASSERT_TRUE(run);
    ASSERT_TRUE(QTest::qWaitFor([&] { return run->settled(); }, hangCeilingMs));
    EXPECT_EQ(field.shown(*run), "newest-key-3333");
    EXPECT_EQ(inKeyring(recordId), "newest-key-3333");
    EXPECT_EQ(inFile(recordId), std::nullopt);
    EXPECT_EQ(field.note(*run)->text(), "");
}

// A keyring that answers within the wait keeps the key, and the note names no file.
TEST_P(KeyringWaitTest, AKeyringThatAnswersWithinTheWaitKeepsTheKeyAndNoFileIsNamed)
{
    const KeyField& field = GetParam();
    auto run = startRun();
    ASSERT_TRUE(run);
    ASSERT_TRUE(QTest::qWaitFor([&] { return run->settled(); }, hangCeilingMs));
    keyring.pause();
    field.type(*run, "slow-key-5555");
    ASSERT_TRUE(keyringCallWaits());
    run->clock.advance(KeyringNote::patience);
    EXPECT_EQ(field.note(*run)->text(), kWaiting);
    keyring.resume();
    ASSERT_TRUE(noteReads(field, *run, "")) << field.note(*run)->text().toStdString();
    EXPECT_EQ(inKeyring(field.recordId(*run)), "slow-key-5555");
    EXPECT_FALSE(QFile::exists(file()));
    EXPECT_EQ(field.shown(*run), "slow-key-5555");
}

// A key cleared while the keyring hangs, or while it is locked and keeps its items, never comes back: the
// field says the keyring still holds the old key, a later run that cannot reach the keyring reads no key,
// and the first run the keyring answers in removes it from the keyring.
TEST_P(KeyringWaitTest, AKeyClearedWhileTheKeyringCannotRemoveItNeverComesBack)
{
    struct Obstacle {
        const char* name;
        bool hangs;
        std::optional<QString> (*block)(KeyringDaemon&);
        std::optional<QString> (*lift)(KeyringDaemon&);
    };
    const Obstacle obstacles[] = {
        {"hangs", true,
         [](KeyringDaemon& daemon) -> std::optional<QString> {
             daemon.pause();
             return std::nullopt;
         },
         [](KeyringDaemon& daemon) -> std::optional<QString> {
             daemon.resume();
             return std::nullopt;
         }},
        {"locked", false, [](KeyringDaemon& daemon) { return daemon.lock(); },
         [](KeyringDaemon& daemon) { return daemon.unlock(); }},
    };
    const KeyField& field = GetParam();
    const QString pending = "The keyring did not remove the cleared key; it is not used, and is removed from the "
                            "keyring once the keyring answers";
    for (const Obstacle& obstacle : obstacles) {
        SCOPED_TRACE(obstacle.name);
        const QString key = QStringLiteral("cleared-%1-6060").arg(obstacle.name);
        QString recordId;
        {
            auto run = startRun();
            ASSERT_TRUE(run);
            recordId = field.recordId(*run);
            field.type(*run, key);
            ASSERT_TRUE(QTest::qWaitFor([&] { return run->settled() && inKeyring(recordId) == key; }, hangCeilingMs));

            const std::optional<QString> blocked = obstacle.block(keyring);
            ASSERT_FALSE(blocked) << blocked->toStdString();
            field.type(*run, QString());
            // A hanging keyring is given up on at the end of the page's wait; a locked one answers at once.
            if (obstacle.hangs) {
                ASSERT_TRUE(keyringCallWaits());
                run->clock.advance(KeyringNote::keyringWait);
            }
            ASSERT_TRUE(noteReads(field, *run, pending)) << field.note(*run)->text().toStdString();
            EXPECT_EQ(field.shown(*run), "");
            EXPECT_EQ(inFile(recordId), std::nullopt) << "no key is kept in the file";
        }
        {
            auto run = startRun();
            ASSERT_TRUE(run);
            if (obstacle.hangs)
                run->clock.advance(KeyringNote::keyringWait);
            ASSERT_TRUE(QTest::qWaitFor([&] { return run->settled(); }, hangCeilingMs));
            EXPECT_EQ(field.shown(*run), "") << "the cleared key came back while the keyring was out of reach";
            EXPECT_EQ(field.note(*run)->text(), pending);
        }
        const std::optional<QString> lifted = obstacle.lift(keyring);
        ASSERT_FALSE(lifted) << lifted->toStdString();
        ASSERT_TRUE(resumeKeyring());
        auto run = startRun();
        ASSERT_TRUE(run);
        ASSERT_TRUE(QTest::qWaitFor([&] { return run->settled(); }, hangCeilingMs));
        EXPECT_EQ(field.shown(*run), "") << "the cleared key came back";
        EXPECT_EQ(field.note(*run)->text(), "");
        EXPECT_EQ(inKeyring(recordId), std::nullopt) << "the keyring still holds the cleared key";
        EXPECT_FALSE(SecretFileStore(file()).markedRemoved().value().contains(recordId));
    }
}

// A token typed while the keyring hangs is known at once, though its write still waits for the keyring:
// the page asks for the token on the GUI thread once it is known.
TEST_F(KeyringWaitTest, ATokenTypedWhileItsWriteWaitsForTheKeyringIsKnownAtOnce)
{
    const QString token = QStringLiteral("hf_typedWhileWaiting7");
    keyring.pause();
    useStore(hangCeiling);
    HubAccessToken::store(token, nullptr, [](const Status&) {});
    ASSERT_TRUE(keyringCallWaits());
    auto known = std::async(std::launch::async, [] { return HubAccessToken::userToken(); });
    const bool answered = known.wait_for(std::chrono::milliseconds(hangCeilingMs)) == std::future_status::ready;
    HubAccessToken::giveUpOnKeyring();
    EXPECT_TRUE(answered) << "asking for the token waited for the keyring";
    EXPECT_EQ(known.get(), token);
    ASSERT_TRUE(QTest::qWaitFor([] { return !HubAccessToken::isWriting(); }, hangCeilingMs));
    EXPECT_EQ(inFile(HubAccessToken::secretName), token);
    ASSERT_TRUE(resumeKeyring());
}

// A download asks for the token while the keyring hangs and no page waits for it: the store's own wait
// ends the download's, which then knows why it has no token, or takes the one the file holds.
TEST_F(KeyringWaitTest, ADownloadWaitsForAHangingKeyringOnlyAsLongAsTheStoresWait)
{
    struct Case {
        const char* name;
        std::optional<QString> inFile;
        QString expected;
    };
    const Case cases[] = {
        {"nothing in the file", std::nullopt,
         "unread: The model hub token could not be read from the secret store: the keyring did not answer"},
        {"the token in the file", QStringLiteral("hf_keptInTheFile8"), QStringLiteral("hf_keptInTheFile8")},
    };
    keyring.pause();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file());
        if (c.inFile)
            ASSERT_FALSE(SecretFileStore(file()).store(HubAccessToken::secretName, *c.inFile));
        // Short, as the wait itself is what is tested; nothing races it.
        useStore(200ms);
        auto asked = std::async(std::launch::async, [] {
            const Result<QString> token = HubAccessToken::tokenForDownload();
            return token ? token.value() : "unread: " + token.error().description;
        });
        ASSERT_EQ(asked.wait_for(hangCeiling), std::future_status::ready) << "the download waits for the keyring";
        EXPECT_EQ(asked.get(), c.expected);
    }
    ASSERT_TRUE(resumeKeyring());
}

INSTANTIATE_TEST_SUITE_P(KeyFields, KeyringWaitTest, ::testing::ValuesIn(kKeyFields),
                         [](const auto& tested) { return std::string(tested.param.name); });
