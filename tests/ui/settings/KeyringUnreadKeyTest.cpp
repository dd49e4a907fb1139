#include "CountedKeyring.h"
#include "CountedKeyringTest.h"
#include "FakeHttpServer.h"
#include "FakeScheduler.h"
#include "HangCeiling.h"
#include "KeyringBus.h"
#include "KeyringDaemon.h"
#include "PrivateBus.h"
#include "TempHome.h"

#include "ai/AIChatVM.h"
#include "ai/UnavailableLanguageModel.h"
#include "model/AIServiceInstance.h"
#include "model/KeyringSecretStore.h"
#include "model/ModelContext.h"
#include "model/SecretFileStore.h"
#include "model/SecretServiceStore.h"
#include "model/SystemSetting.h"
#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "processing/LanguageDetectVM.h"
#include "processing/TranslationVM.h"
#include "ui/jobpage/TranscribeAIChatViewVM.h"
#include "ui/settings/AIServiceCardVM.h"
#include "ui/settings/AIServiceSettingVM.h"
#include "ui/settings/TranslateSettingsVM.h"
#include "ui/shell/GlobalContextVM.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QString kStoredChatKey = QStringLiteral("sk-stored-7001");
const QString kStoredDeepLKey = QStringLiteral("dl-stored-7002:fx");
const QString kWarning = QString::fromUtf8("\u26A0\uFE0F ");

// A reply in the published chat-completions format, or in DeepL's /v2/translate format ("de:" before
// each text), as the chat pane's and the translation's own tests answer.
FakeHttpServer::Response answer(const FakeHttpServer::Request& request)
{
    if (!request.path.endsWith("/v2/translate"))
        return {200, R"({"choices":[{"message":{"role":"assistant","content":"The summary."}}]})"};
    QJsonArray translations;
    for (const QString& text : QUrlQuery(QString::fromUtf8(request.body)).allQueryItemValues("text"))
        translations.append(QJsonObject{{"detected_source_language", "EN"}, {"text", "de:" + text}});
    return {200, QJsonDocument(QJsonObject{{"translations", translations}}).toJson()};
}

// One run of the app over a data folder, with a secret store of its own as a new process has, and a
// job whose transcript is asked about and translated.
struct AppRun {
    static std::unique_ptr<AppRun> start(const QString& dataHome, const std::shared_ptr<std::atomic<int>>& keyringCalls,
                                         std::chrono::milliseconds keyringWait)
    {
        auto run = std::make_unique<AppRun>();
        run->secrets = std::make_shared<KeyringSecretStore>(
            [keyringCalls] { return std::make_shared<CountedKeyring>(keyringCalls); },
            dataHome + "/Quillmark/data/secrets.json", keyringWait);
        auto opened = ModelContext::open(dataHome + "/default.store", run->secrets);
        if (!opened) {
            ADD_FAILURE() << opened.error().description.toStdString();
            return nullptr;
        }
        run->context = std::move(opened.value());
        run->settings = std::make_unique<SystemSettingVM>(*run->context, run->clock);
        run->job = new TranscribeJob(JobType::audio, "Talk", "", "/media/Talk.mp3");
        run->job->setLanguage(QStringLiteral("en"));
        run->job->setTranslateLanguge(QStringLiteral("de"));
        run->context->insert(run->job);
        new TranscribeSegment("Hello", run->job, 0, 1, 1, 0);
        return run;
    }

    AIServiceInstance* cloud() const
    {
        for (AIServiceInstance* instance : settings->aiInstances())
            if (instance->name() == "Cloud")
                return instance;
        return nullptr;
    }

    FakeScheduler clock;
    std::shared_ptr<KeyringSecretStore> secrets;
    std::unique_ptr<ModelContext> context;
    std::unique_ptr<SystemSettingVM> settings;
    TranscribeJob* job = nullptr;
};

// Asks the chat pane about the job through the endpoint with the stored key; what the reply bubble says.
QString chatOutcome(AppRun& run, const FakeHttpServer& server)
{
    AIChatVM chat(*run.context, run.job);
    GlobalContextVM globalContext;
    const QString base = server.baseUrl();
    TranscribeAIChatViewVM pane(&chat, run.job,
                                {run.settings.get(), &globalContext, run.context.get(),
                                 std::make_shared<UnavailableLanguageModel>(),
                                 {base + "/openai/v1/chat/completions", base + "/deepseek/v1/chat/completions",
                                  base + "/gemini/v1beta/models/", base + "/vantreel/resource/v1/ai/openai"}});
    pane.selectInstance(int(run.settings->aiInstances().indexOf(run.cloud())));
    pane.setPrompt("Summarise");
    pane.sendChatMessage();
    if (!QTest::qWaitFor([&] { return !chat.isLoading(); }, hangCeilingMs))
        return "still loading";
    return chat.messages().last().text;
}

// Translates the job through DeepL; the error shown, else the translation.
QString translationOutcome(AppRun& run, const FakeHttpServer& server)
{
    LanguageDetectVM detector;
    TranslationVM translation(*run.context, run.job, *run.settings, detector, run.clock);
    translation.setDeepLEndpoints(QUrl(server.baseUrl() + "/free/v2/translate"),
                                  QUrl(server.baseUrl() + "/paid/v2/translate"));
    const QFuture<void> finished = translation.translate();
    // The clock moves the pause after each batch along.
    const auto ended = [&] {
        run.clock.advance(200ms);
        return finished.isFinished();
    };
    if (!QTest::qWaitFor(ended, hangCeilingMs))
        return "still translating";
    if (!translation.errorMessage().isEmpty())
        return translation.errorMessage();
    return run.job->orderedSegments().value(0)->translatedText().value_or("(none)");
}

// The user types a key on the settings page that holds it.
void typeChatKey(AppRun& run, const QString& key)
{
    AIServiceSettingVM page(*run.settings, *run.context);
    for (QObject* card : page.cards())
        if (auto* cloud = qobject_cast<AIServiceCardVM*>(card); cloud && cloud->instanceId() == run.cloud()->id())
            cloud->setApiKey(key);
}

void typeDeepLKey(AppRun& run, const QString& key)
{
    TranslateSettingsVM page(*run.settings, *run.context);
    page.setApiKey(key);
}

// A request that needs a key kept in the keyring.
struct KeyedRequest {
    const char* name;
    QString (*outcome)(AppRun&, const FakeHttpServer&);
    QString (*recordId)(const AppRun&);
    void (*type)(AppRun&, const QString&);
    QString unread;      // shown when the keyring never gave the key
    QString answered;    // shown once the request went out with a key
    QByteArray scheme;   // how the key is sent in the Authorization header
};

void PrintTo(const KeyedRequest& request, std::ostream* out)
{
    *out << request.name;
}

const KeyedRequest kKeyedRequests[] = {
    {"Chat", chatOutcome, [](const AppRun& run) { return run.cloud()->id(); }, typeChatKey,
     kWarning + "The API key of Cloud could not be read from the secret store: the keyring did not answer",
     "The summary.", "Bearer "},
    {"DeepL", translationOutcome, [](const AppRun& run) { return run.settings->setting()->id(); }, typeDeepLKey,
     "Translation failed: The DeepL API key could not be read from the secret store: the keyring did not answer",
     "de:Hello", "DeepL-Auth-Key "},
};

class KeyringUnreadKeyTest : public CountedKeyringTest<KeyedRequest> {
protected:
    // The calls the runs left waiting end before the next test's keyring starts.
    void TearDown() override { EXPECT_TRUE(resumeKeyring()); }

    std::unique_ptr<AppRun> startRun(std::chrono::milliseconds keyringWait) const
    {
        return AppRun::start(home.dataHome(), keyringCalls, keyringWait);
    }
    // A run with the keyring answering keeps both keys in it.
    void storeKeysInKeyring()
    {
        auto run = startRun(hangCeiling);
        ASSERT_TRUE(run);
        auto* cloud = new AIServiceInstance("Cloud", AIProviderType::openAI, "", "m1", kStoredChatKey);
        run->context->insert(cloud);
        run->settings->setDeepLAPIKey(kStoredDeepLKey);
        run->settings->scheduleSave();
        run->clock.advance(1s);
        ASSERT_FALSE(run->context->save());
        run->context->finishSecretWork();
        SecretServiceStore desktop;
        EXPECT_EQ(desktop.read(cloud->id()).value(), kStoredChatKey);
        EXPECT_EQ(desktop.read(run->settings->setting()->id()).value(), kStoredDeepLKey);
        EXPECT_FALSE(QFile::exists(file()));
    }
};

} // namespace

// The keyring hangs, and the file holds no copy: the request is not sent, and where its result would
// appear the user reads why. The key typed then, or found by a later read (another run of the app kept
// it in the file), is the one the next request sends.
TEST_P(KeyringUnreadKeyTest, ARequestWhoseKeyTheKeyringNeverGaveIsNotSentAndSaysWhy)
{
    const KeyedRequest& request = GetParam();
    struct Later {
        const char* name;
        QString key;
        void (*give)(AppRun&, const KeyedRequest&, const QString& file, const QString& key);
    };
    const Later laterKeys[] = {
        {"typed", QStringLiteral("typed-key-8003"),
         [](AppRun& run, const KeyedRequest& r, const QString&, const QString& key) { r.type(run, key); }},
        {"read later", QStringLiteral("kept-key-8004"),
         [](AppRun& run, const KeyedRequest& r, const QString& file, const QString& key) {
             ASSERT_FALSE(SecretFileStore(file).store(r.recordId(run), key));
         }},
    };
    ASSERT_NO_FATAL_FAILURE(storeKeysInKeyring());
    keyring.pause();
    for (const Later& later : laterKeys) {
        SCOPED_TRACE(later.name);
        QFile::remove(file());
        // Short, as the store's own wait is what ends the read; nothing races it.
        auto run = startRun(200ms);
        ASSERT_TRUE(run);
        FakeHttpServer server{answer};
        testing::internal::CaptureStdout();
        const QString unread = request.outcome(*run, server);
        const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
        EXPECT_EQ(unread, request.unread) << unread.toStdString();
        EXPECT_TRUE(server.requests().isEmpty()) << "sent without its key";
        EXPECT_TRUE(printed.contains("Failed to read the secret of " + request.recordId(*run)
                                     + ": the keyring did not answer"))
            << printed.toStdString();

        ASSERT_NO_FATAL_FAILURE(later.give(*run, request, file(), later.key));
        const QString answered = request.outcome(*run, server);
        EXPECT_EQ(answered, request.answered) << answered.toStdString();
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_EQ(server.requests().first().headers.value("authorization"), request.scheme + later.key.toUtf8());
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, KeyringUnreadKeyTest, ::testing::ValuesIn(kKeyedRequests),
                         [](const auto& tested) { return std::string(tested.param.name); });
