/*
 * Builds the two-segment job and chat state that the chat tests share, and turns callback-style
 * requests into plain results by running the Qt event loop until the callback fires or the hang
 * ceiling passes.
 */
#include "ChatFixture.h"
#include "HangCeiling.h"

#include <QCoreApplication>
#include <QElapsedTimer>

void ChatFixture::SetUp()
{
    TranscriptFixture::SetUp();
    job = makeJob("Talk", {{"Hello", 0, 1}, {"world", 1, 2}});
    chat = std::make_unique<AIChatVM>(*context, job);
}

AIServiceInstance* ChatFixture::select(AIProviderType provider, const QString& url)
{
    instance = std::make_unique<AIServiceInstance>("Service", provider, url, "m1", "sk-secret");
    chat->setSelectedInstance(instance.get());
    return instance.get();
}

ChatHistory ChatFixture::turns(int n)
{
    ChatHistory history;
    for (int i = 1; i <= n; ++i)
        history.append({{"role", i % 2 ? "user" : "assistant"}, {"content", "t" + QString::number(i)}});
    return history;
}

bool ChatFixture::await(const std::function<void(std::function<void(bool)>)>& send)
{
    std::optional<bool> outcome;
    send([&outcome](bool ok) { outcome = ok; });
    QElapsedTimer timer;
    timer.start();
    // A callback made inside send skips this loop; a timeout fails the test and counts as false.
    while (!outcome && timer.elapsed() < hangCeilingMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_TRUE(outcome.has_value()) << "the request never reported";
    return outcome.value_or(false);
}
