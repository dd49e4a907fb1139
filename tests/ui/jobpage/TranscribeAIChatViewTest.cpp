/*
 * Follows a question through the AI chat pane, from the choice of an endpoint to the bubble with
 * the answer. Sending adds the question and a placeholder to the chat at once; waitUntilAnswered
 * then lets the request end, and the placeholder gives way to an answer or a warning. A fake HTTP
 * server records the requests, so the tests can check the path, the body and whether one was sent
 * at all. Most tests call the pane directly; the scripted one loads the QML view and clicks
 * through it.
 */
#include "ChatPaneFixture.h"
#include "QmlHarness.h"

#include "model/AIPrompt.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QTest>

namespace {

// A single ellipsis character fills the answer's bubble while its request runs.
const QString placeholder = QString(QChar(0x2026));
// Bubbles that report a failure start with this, followed by the reason.
const QString warning = QString::fromUtf8("\u26A0\uFE0F ");

} // namespace

TEST_F(ChatPaneFixture, ShownPaneChoosesTheDefaultThenTheOnDeviceThenTheFirstEndpoint)
{
    struct Case {
        bool bIsDefault;
        bool cIsOnDevice;
        QString expected;
    };
    // B wins as the default although C is on-device; without a default C wins; with neither, A
    // wins because it was added first.
    for (const Case& c : {Case{true, true, "B"}, Case{false, true, "C"}, Case{false, false, "A"}}) {
        // Both the endpoints and the selection are cleared for each round, because
        // selectDefaultInstance keeps a selection that already exists.
        settings->setAiInstances({});
        chat->setSelectedInstance(nullptr);
        addInstance("A", AIProviderType::openAI);
        addInstance("B", AIProviderType::custom, {}, c.bIsDefault);
        addInstance("C", c.cIsOnDevice ? AIProviderType::apple : AIProviderType::ollama);
        pane->selectDefaultInstance();
        EXPECT_EQ(pane->selectedName(), c.expected);
    }
    pane->selectInstance(0);
    pane->selectDefaultInstance();
    EXPECT_EQ(pane->selectedName(), "A") << "an earlier choice stays";
    // The pane shows the endpoint's present name, so renaming it needs no new selection.
    settings->aiInstances().first()->setName("Renamed");
    EXPECT_EQ(pane->selectedName(), "Renamed");
    EXPECT_EQ(pane->instanceNames(), (QStringList{"Renamed", "B", "C"}));
}

TEST_F(ChatPaneFixture, TheOnDeviceEndpointIsNamedInThisSystemsWordsWhileItsStoredNameStays)
{
    // Three near misses: the on-device provider under the name "Apple", another provider with the
    // same name, and the on-device provider under a different name. Both the provider and the
    // stored name have to match before the name is reworded.
    AIServiceInstance* onDevice = addInstance("Apple", AIProviderType::apple, {}, true);
    addInstance("Apple", AIProviderType::custom);
    addInstance("Apple model", AIProviderType::apple);
    pane->selectDefaultInstance();
    EXPECT_EQ(pane->selectedName(), "On-device");
    EXPECT_EQ(pane->instanceNames(), (QStringList{"On-device", "Apple", "Apple model"}))
        << "only the on-device endpoint's own stored name is reworded";
    // The save comes first because the last check reads the bytes of the store.
    EXPECT_FALSE(context->save());
    EXPECT_EQ(onDevice->name(), "Apple");
    EXPECT_TRUE(storeBytes().contains("Apple")) << "the stored value is unchanged";
}

TEST_F(ChatPaneFixture, WithoutEndpointsNothingIsSelectedAndAddServiceOpensTheSettings)
{
    pane->selectDefaultInstance();
    EXPECT_FALSE(pane->hasSelection());
    EXPECT_EQ(pane->selectedName(), "Select...");
    pane->setPrompt("Hi");
    EXPECT_FALSE(pane->canSend());
    EXPECT_FALSE(pane->canReset());
    // Sending without an endpoint adds no bubble and keeps the typed text, so the user can still
    // send it after adding a service.
    pane->sendChatMessage();
    EXPECT_TRUE(chat->messages().isEmpty());
    EXPECT_EQ(pane->prompt(), "Hi");
    pane->openAIServiceSettings();
    EXPECT_TRUE(globalContext.showSettingsSheet());
    EXPECT_EQ(globalContext.initSettingsTab(), SettingsTab::aiService);
}

TEST_F(ChatPaneFixture, SendButtonNeedsTextASelectionAndNoRunningRequest)
{
    addInstance("L", AIProviderType::lmstudio, server.baseUrl());
    pane->selectDefaultInstance();
    // Space, tab, no-break space and em space count as no text, but a lone line break counts as
    // text and enables the button.
    const std::pair<QString, bool> cases[] = {
        {"", false}, {QString::fromUtf8(" \t\u00A0\u2003"), false}, {"\n", true}, {"  q  ", true}};
    for (const auto& [text, enabled] : cases) {
        pane->setPrompt(text);
        EXPECT_EQ(pane->canSend(), enabled) << text.toStdString();
    }
    // The prompt still holds "  q  " from the last case, so it is the running request that turns
    // Send off.
    chat->setIsLoading(true);
    EXPECT_FALSE(pane->canSend());
    EXPECT_FALSE(pane->canReset());
}

TEST_F(ChatPaneFixture, ATypedPromptIsSentAsTypedAndItsPlaceholderMakesWayForTheAnswer)
{
    addInstance("L", AIProviderType::lmstudio, server.baseUrl());
    pane->selectDefaultInstance();
    pane->setPrompt("  what?  ");
    pane->sendChatMessage();
    // Checked before waiting for the answer: the question, with its spaces kept, and the
    // placeholder appear as soon as the prompt is sent, and the input field is emptied.
    EXPECT_EQ(bubbleTexts(), (QStringList{"  what?  ", placeholder}));
    EXPECT_TRUE(chat->messages().last().isLoading);
    EXPECT_EQ(pane->prompt(), "");
    EXPECT_TRUE(pane->isLoading());
    waitUntilAnswered();
    EXPECT_EQ(bubbleTexts(), (QStringList{"  what?  ", "Answer *from* /v1/chat/completions"}));
    EXPECT_TRUE(chat->messages().first().isUser);
    EXPECT_FALSE(chat->messages().last().isUser);
    // The message text keeps its Markdown asterisks; the conversion to an italic element happens
    // in the separate "html" value that the pane hands to the view.
    EXPECT_EQ(pane->messages().last().toMap().value("html").toString(),
              "<span style=\"white-space: pre-wrap\">Answer <i>from</i> /v1/chat/completions</span>");
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(ChatPaneFixture, EachProviderGoesToItsOwnSender)
{
    const QString base = server.baseUrl();
    // The URLs show how each sender builds its address. OpenAI ignores the endpoint's own URL,
    // custom uses it whole, Ollama appends its path without doubling the trailing slash, and LM
    // Studio appends the path to whatever prefix is given, so "/lm" becomes
    // "/lm/v1/chat/completions".
    const std::vector<std::tuple<AIProviderType, QString, QString>> cases = {
        {AIProviderType::openAI, base + "/ignored", "/openai/v1/chat/completions"},
        {AIProviderType::custom, base + "/mine/v1/chat/completions", "/mine/v1/chat/completions"},
        {AIProviderType::google, "", "/gemini/v1beta/models/m1:generateContent"},
        {AIProviderType::deepseek, "", "/deepseek/v1/chat/completions"},
        {AIProviderType::ollama, base + "/", "/api/chat"},
        {AIProviderType::lmstudio, base + "/lm", "/lm/v1/chat/completions"},
    };
    for (const auto& [provider, url, path] : cases) {
        // The endpoint is selected directly, since those from earlier rounds are still in the
        // settings.
        chat->setSelectedInstance(addInstance(rawValue(provider), provider, url));
        pane->sendPromptContent("Q");
        waitUntilAnswered();
        ASSERT_FALSE(server.requests().isEmpty());
        EXPECT_EQ(server.requests().last().path, path.toUtf8()) << rawValue(provider).toStdString();
        // The fake server names the requested path in its answer, so the bubble also proves that
        // the answer belongs to this round's request.
        EXPECT_EQ(bubbleTexts().last(), "Answer *from* " + path);
    }
    // The count is taken here so that the final check can show that neither of the refused
    // providers reached the server.
    const qsizetype sent = server.requests().size();
    const std::pair<AIProviderType, QString> refused[] = {
        {AIProviderType::vantreel, "Vantreel authorization code not available. Please request it first."},
        {AIProviderType::apple, "No on-device language model is available on this system."},
    };
    for (const auto& [provider, message] : refused) {
        chat->setSelectedInstance(addInstance(rawValue(provider), provider));
        pane->sendPromptContent("Q");
        waitUntilAnswered();
        EXPECT_EQ(bubbleTexts().last(), warning + message);
    }
    EXPECT_EQ(server.requests().size(), sent);
}

TEST_F(ChatPaneFixture, ARefusedRequestLeavesTheQuestionAndAWarningButNoPlaceholder)
{
    AIServiceInstance* openAI = addInstance("O", AIProviderType::openAI);
    openAI->setApiKey("");
    pane->selectDefaultInstance();
    pane->setPrompt("Q");
    pane->sendChatMessage();
    // Even a request refused before it reaches the network is waited for, since the warning takes
    // the placeholder's place only when the request ends.
    waitUntilAnswered();
    EXPECT_EQ(bubbleTexts(), (QStringList{"Q", warning + "API Key is missing"}));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ChatPaneFixture, AnUnreadableAnswerEndsInTheSendersWarning)
{
    addInstance("O", AIProviderType::ollama, server.baseUrl());
    pane->selectDefaultInstance();
    // Status 200 with valid JSON but no answer in it: the failure comes from reading the body, not
    // from the transport.
    server.setHandler([](const FakeHttpServer::Request&) { return FakeHttpServer::Response{200, "{}"}; });
    pane->sendPromptContent("Q");
    waitUntilAnswered();
    EXPECT_EQ(bubbleTexts(), (QStringList{"Q", warning + "Invalid response from Ollama"}));
}

TEST_F(ChatPaneFixture, ResetEmptiesBubblesAndHistorySoTheNextQuestionGoesAlone)
{
    addInstance("L", AIProviderType::lmstudio, server.baseUrl());
    pane->selectDefaultInstance();
    pane->sendPromptContent("first");
    waitUntilAnswered();
    // One entry for the question and one for its answer.
    EXPECT_EQ(chat->history().size(), 2);
    pane->resetConversation();
    EXPECT_TRUE(chat->messages().isEmpty());
    EXPECT_TRUE(chat->history().isEmpty());
    // Reset clears the conversation but keeps the endpoint, so the next question can be sent
    // straight away.
    EXPECT_TRUE(pane->hasSelection());
    pane->sendPromptContent("second");
    waitUntilAnswered();
    // The word "first" in this body would mean that the cleared history had travelled along.
    EXPECT_FALSE(server.requests().last().body.contains("first"));
}

TEST_F(ChatPaneFixture, APromptChosenWhileWaitingStartsASecondRequest)
{
    addInstance("L", AIProviderType::lmstudio, server.baseUrl());
    pane->selectDefaultInstance();
    // The server holds its replies, so the first request is still open when the second prompt goes
    // out.
    server.setHoldRequests(true);
    pane->sendPromptContent("one");
    // sendPromptContent goes through while a request runs, although canSend is false then. Each
    // question gets a placeholder of its own.
    pane->sendPromptContent("two");
    EXPECT_EQ(bubbleTexts(), (QStringList{"one", placeholder, "two", placeholder}));
}

TEST_F(ChatPaneFixture, ScriptedPaneSendsASavedPromptAndShowsTheAnswer)
{
    auto* summarize = new AIPrompt("Summarize Text", "Please summarize the transcript");
    context->insert(summarize);
    addInstance("L", AIProviderType::lmstudio, server.baseUrl());
    QmlHarness harness;
    ASSERT_TRUE(harness.load("TranscribeAIChatView", {{"chatVM", QVariant::fromValue<QObject*>(pane.get())}},
                             QSize(400, 520)));
    EXPECT_TRUE(harness.find<QQuickItem>("emptyState")->isVisible());
    // The test never selects an endpoint itself, so the name on the button shows that the loaded
    // view made the default choice.
    EXPECT_EQ(harness.find<QQuickItem>("endpointButton")->property("text").toString(), "L");
    auto* promptsButton = harness.find<QQuickItem>("promptsButton");
    ASSERT_TRUE(promptsButton && promptsButton->isVisible());
    harness.click(promptsButton);
    harness.render();
    EXPECT_TRUE(harness.findObject("promptList")->property("visible").toBool());
    // Clicking an entry closes the list and sends the prompt's text at once, without passing
    // through the input field.
    harness.click(harness.find<QQuickItem>("promptEntry0"));
    EXPECT_FALSE(harness.findObject("promptList")->property("visible").toBool());
    EXPECT_EQ(bubbleTexts(), (QStringList{"Please summarize the transcript", placeholder}));
    // A render lets the scene catch up with the new messages before its items are examined.
    harness.render();
    EXPECT_FALSE(harness.find<QQuickItem>("emptyState")->isVisible());
    EXPECT_FALSE(harness.find<QQuickItem>("sendButton")->isEnabled());
    EXPECT_EQ(harness.find<QQuickItem>("bubble1")->property("x").toReal(), 0) << "the placeholder sits left";
    waitUntilAnswered();
    harness.render();
    auto* answer = harness.find<QQuickItem>("bubble1");
    ASSERT_TRUE(answer);
    // Qt's rich text items return their HTML rewritten, with italics as a styled span, so the
    // check looks for that form and not for the element the pane produced.
    const QString shown = answer->childItems().first()->property("text").toString();
    EXPECT_TRUE(shown.contains("Answer ") && shown.contains("font-style:italic;\">from</span>")) << shown.toStdString();
    EXPECT_GT(harness.find<QQuickItem>("bubble0")->property("x").toReal(), 0) << "the question sits right";
}

// A prompt saved in Settings while the pane is open is in the list the next time it opens.
TEST_F(ChatPaneFixture, APromptSavedWhileThePaneIsOpenIsListedWhenTheListOpens)
{
    // The pane may already hold prompts, so the test compares with a count taken before the
    // insertion.
    const qsizetype before = pane->prompts().size();
    context->insert(new AIPrompt("Action Items", "List the action items"));
    // Opening the list is what must bring in the new prompt, so the count is checked only
    // afterwards.
    pane->setShowPromptList(true);
    ASSERT_EQ(pane->prompts().size(), before + 1);
    EXPECT_EQ(pane->prompts().last().toMap().value("title").toString(), "Action Items");
}
