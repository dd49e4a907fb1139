/*
 * Builds a chat pane over a two-segment job, with the service addresses leading to a fake HTTP
 * server, so a question can be asked and answered inside the test. SetUp makes the settings, then
 * the chat state, then the pane that uses both. The reply quotes the path requested, so the
 * bubble's text tells which service was addressed.
 */
#include "ChatPaneFixture.h"

#include "HangCeiling.h"

#include "ai/UnavailableLanguageModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>

void ChatPaneFixture::SetUp()
{
    TranscriptFixture::SetUp();
    job = makeJob("Talk", {{"Hello", 0, 1}, {"world", 1, 2}});
    settings = std::make_unique<SystemSettingVM>(*context);
    settings->setAiInstances({});
    chat = std::make_unique<AIChatVM>(*context, job);
    const QString base = server.baseUrl();
    TranscribeAIChatViewVM::Services services{settings.get(), &globalContext, context.get(),
                                              std::make_shared<UnavailableLanguageModel>(),
                                              {base + "/openai/v1/chat/completions", base + "/deepseek/v1/chat/completions",
                                               base + "/gemini/v1beta/models/", base + "/vantreel/resource/v1/ai/openai"}};
    // The pane gets plain pointers to the settings, the chat and the store; declared last in the
    // class, it is destroyed before them.
    pane = std::make_unique<TranscribeAIChatViewVM>(chat.get(), job, services);
}

AIServiceInstance* ChatPaneFixture::addInstance(const QString& name, AIProviderType provider, const QString& url,
                                                bool isDefault)
{
    auto* instance = new AIServiceInstance(name, provider, url, "m1", "sk-1", isDefault);
    context->insert(instance);
    settings->setAiInstances(settings->aiInstances() << instance);
    return instance;
}

void ChatPaneFixture::waitUntilAnswered()
{
    QElapsedTimer timer;
    timer.start();
    QCoreApplication::processEvents();
    while (chat->isLoading() && timer.elapsed() < hangCeilingMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // The loop ends on an answer or at the ceiling, and only the second leaves the chat loading.
    // EXPECT records that and lets the test go on.
    EXPECT_FALSE(chat->isLoading());
}

QStringList ChatPaneFixture::bubbleTexts() const
{
    QStringList texts;
    for (const ChatMessage& message : chat->messages())
        texts.append(message.text);
    return texts;
}

// Every service's success format, answering "Answer to " and the path.
FakeHttpServer::Response ChatPaneFixture::answer(const FakeHttpServer::Request& request)
{
    const QByteArray text = "Answer *from* " + request.path;
    // The path picks the format: "/openai/v1/chat/completions" matches neither test and gets the
    // "choices" form below.
    if (request.path.endsWith("/api/chat"))
        return {200, R"({"message":{"role":"assistant","content":")" + text + R"("}})"};
    if (request.path.contains(":generateContent"))
        return {200, R"({"candidates":[{"content":{"parts":[{"text":")" + text + R"("}]}}]})"};
    return {200, R"({"choices":[{"message":{"role":"assistant","content":")" + text + R"("}}]})"};
}
