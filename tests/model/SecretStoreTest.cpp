#include "StoreFixture.h"

#include "model/AIServiceInstance.h"
#include "model/SecretStore.h"
#include "model/SystemSetting.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

class SecretKeeping : public StoreFixture {
protected:
    QByteArray secretsFile() const
    {
        QFile file(secretsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    mode_t secretsMode() const
    {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(secretsPath()).constData(), &info), 0);
        return info.st_mode & 0777;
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
    ASSERT_FALSE(context->save());

    const QByteArray store = storeBytes();
    ASSERT_FALSE(store.isEmpty());
    EXPECT_FALSE(store.contains("sk-endpoint-4242"));
    EXPECT_FALSE(store.contains("deepl-key-7373"));
    EXPECT_TRUE(secretsFile().contains("sk-endpoint-4242"));
    EXPECT_TRUE(secretsFile().contains("deepl-key-7373:fx"));
    EXPECT_EQ(secretsMode(), 0600u);

    reopen(context);
    EXPECT_EQ(context->fetchAll<AIServiceInstance>().value().value(0)->apiKey(), "sk-endpoint-4242");
    EXPECT_EQ(context->fetchAll<SystemSetting>().value().value(0)->deepLAPIKey(), "deepl-key-7373:fx");
}

TEST_F(SecretKeeping, ChangedAndRemovedKeysLeaveNoOldKeyBehind)
{
    auto context = openStore();
    auto* endpoint = new AIServiceInstance("OpenAI", AIProviderType::openAI, "", "gpt", "first-key-1111");
    context->insert(endpoint);
    ASSERT_FALSE(context->save());
    endpoint->setApiKey("second-key-2222");
    ASSERT_FALSE(context->save());
    EXPECT_FALSE(secretsFile().contains("first-key-1111"));
    EXPECT_TRUE(secretsFile().contains("second-key-2222"));
    context->remove(endpoint);
    ASSERT_FALSE(context->save());
    EXPECT_FALSE(secretsFile().contains("second-key-2222"));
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
    const QString emptyId = empty->id();
    ASSERT_FALSE(context->save());
    reopen(context);
    for (SystemSetting* settings : context->fetchAll<SystemSetting>().value())
        EXPECT_EQ(settings->deepLAPIKey(), settings->id() == emptyId ? std::optional<QString>("") : std::nullopt);
}

// Without a session bus the fallback file is announced once and lies in the data folder.
TEST_F(SecretKeeping, WithoutASecretServiceTheFallbackFileIsAnnouncedOnce)
{
    const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(home.path()) + "/no-bus");
    testing::internal::CaptureStdout();
    Result<std::shared_ptr<SecretStore>> first = SecretStore::create();
    Result<std::shared_ptr<SecretStore>> second = SecretStore::create();
    const QString printed = QString::fromStdString(testing::internal::GetCapturedStdout());
    qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(printed.count('\n'), 1) << printed.toStdString();
    EXPECT_TRUE(printed.contains(home.dataHome() + "/Quillmark/data/secrets.json")) << printed.toStdString();
    ASSERT_FALSE(first.value()->store("record", "value"));
    EXPECT_EQ(first.value()->read("record").value(), "value");
    EXPECT_EQ(secretsMode(), 0600u);
}
