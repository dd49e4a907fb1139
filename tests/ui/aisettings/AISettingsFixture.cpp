/*
 * Builds the store, settings and page the AI settings tests share, and gives them ways to add
 * endpoints, read them back and run the event loop. Reading back goes through a second context on
 * the same store, so it shows what was saved and not what is in memory. Waiting always pumps
 * events, since fetches are answered on the test's own event loop.
 */
#include "AISettingsFixture.h"

#include "HangCeiling.h"

#include "model/ModelContext.h"

#include <QCoreApplication>
#include <QElapsedTimer>

void AISettingsFixture::SetUp()
{
    // The order matters: settings takes a reference to the context, and page takes references to
    // both.
    context = openStore();
    settings = std::make_unique<SystemSettingVM>(*context);
    page = std::make_unique<AIServiceSettingVM>(*settings, *context);
}

AIServiceInstance* AISettingsFixture::addStored(AIProviderType provider, const QString& url, const QString& model,
                                                const QString& name)
{
    // Without a name the endpoint is called by its provider's raw value, as when it is added from
    // the page.
    auto* instance = new AIServiceInstance(name.isEmpty() ? rawValue(provider) : name, provider, url, model, "");
    context->insert(instance);
    // A false result from save() means success.
    EXPECT_FALSE(context->save());
    settings->setAiInstances(settings->aiInstances() << instance);
    return instance;
}

QList<AIServiceInstance*> AISettingsFixture::storedInstances()
{
    // Key writes still under way must end first, or the reader could miss them.
    if (context)
        context->finishSecretWork();
    // Replaces the reader of the previous call. It is a member so that it is still there while the
    // caller uses the result.
    m_reader = openStore();
    Result<QList<AIServiceInstance*>> fetched = m_reader->fetchAll<AIServiceInstance>();
    EXPECT_TRUE(fetched.ok());
    // Keys are loaded apart from the records, so they are requested and waited for before the
    // endpoints are handed out.
    m_reader->requestSecrets();
    m_reader->finishSecretWork();
    return fetched ? fetched.value() : QList<AIServiceInstance*>();
}

bool AISettingsFixture::waitUntil(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < hangCeilingMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    // Asked once more, so a condition met during the last round still counts.
    return condition();
}

void AISettingsFixture::settle()
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
}

// The provider must be one that of() knows a server for, as its result is dereferenced. The
// callback may run before fetchModels() returns; the wait then ends at once.
void AISettingsFixture::fetchAndWait(AIServiceInstance* instance)
{
    bool ended = false;
    page->fetchModels(*LocalModelServer::of(instance->provider()), instance, [&ended] { ended = true; });
    EXPECT_TRUE(waitUntil([&ended] { return ended; }));
}
