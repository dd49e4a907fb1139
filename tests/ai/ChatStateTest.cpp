/*
 * Checks the chat state without sending a request: the transcript text, the checks made before a
 * request, and the two limits on history. A request carries at most the last ten entries while the
 * stored history keeps twenty, so older turns stay held after they stop being sent.
 */
#include "ChatFixture.h"

#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"

TEST_F(ChatFixture, TranscriptTextIsEverySegmentFollowedByABlank)
{
    EXPECT_EQ(chat->transcriptText(), "Hello world ");
    // The same AIChatVM must show the new text, so the transcript cannot be one taken at
    // construction.
    job->orderedSegments().first()->setText("Hi");
    EXPECT_EQ(chat->transcriptText(), "Hi world ");
}

TEST_F(ChatFixture, EmptySegmentTextsStillMakeATranscript)
{
    TranscribeJob* blank = makeJob("Blank", {{"", 0, 1}, {"", 1, 2}});
    AIChatVM blankChat(*context, blank);
    // Each empty segment still adds its blank, so two of them give two blanks.
    EXPECT_EQ(blankChat.transcriptText(), "  ");
    TranscribeJob* none = makeJob("None", {});
    EXPECT_EQ(AIChatVM(*context, none).transcriptText(), "");
}

struct CheckCase {
    AIProviderType provider;
    QString apiKey;
    QString model;
    bool withSegments;
    std::optional<QString> expected; // none: the check passes
};

TEST_F(ChatFixture, RequestChecksRunInOrderAndReportTheFirstFailure)
{
    // The rows fix the order key, model, transcript: the first lacks both key and model and
    // reports the key. ollama, lmstudio and vantreel pass without a key, apple without key or
    // model.
    const std::vector<CheckCase> cases = {
        {AIProviderType::openAI, "", "", true, "API Key is missing"},
        {AIProviderType::openAI, "k", "", true, "Model name is missing"},
        {AIProviderType::openAI, "k", "m", false, "Transcription is missing"},
        {AIProviderType::openAI, "k", "m", true, std::nullopt},
        {AIProviderType::google, "", "m", true, "API Key is missing"},
        {AIProviderType::deepseek, "", "m", true, "API Key is missing"},
        {AIProviderType::custom, "", "m", true, "API Key is missing"},
        {AIProviderType::ollama, "", "m", true, std::nullopt},
        {AIProviderType::lmstudio, "", "m", true, std::nullopt},
        {AIProviderType::vantreel, "", "", true, "Model name is missing"},
        {AIProviderType::vantreel, "", "m", true, std::nullopt},
        {AIProviderType::apple, "", "", true, std::nullopt},
        {AIProviderType::apple, "", "", false, "Transcription is missing"},
    };
    TranscribeJob* empty = makeJob("Empty", {});
    for (const CheckCase& c : cases) {
        AIChatVM state(*context, c.withSegments ? job : empty);
        AIServiceInstance candidate("S", c.provider, "", c.model, c.apiKey);
        state.setSelectedInstance(&candidate);
        // Planted so that a passing check is seen to leave an existing message alone.
        state.setErrorMessage("earlier");
        EXPECT_EQ(state.validateChatRequest(), !c.expected) << rawValue(c.provider).toStdString();
        EXPECT_EQ(state.errorMessage(), c.expected.value_or("earlier")) << rawValue(c.provider).toStdString();
    }
    AIChatVM unselected(*context, job);
    EXPECT_FALSE(unselected.validateChatRequest());
    EXPECT_EQ(unselected.errorMessage(), "No AI instance selected");
}

TEST_F(ChatFixture, RequestsCarryTheLastTenEntries)
{
    // Pairs of entries held and the number of the first one sent: with 12 held, 12 - 10 + 1 = 3,
    // so t3 to t12 go out.
    for (const auto& [held, firstSent] : std::vector<std::pair<int, int>>{{4, 1}, {10, 1}, {12, 3}, {20, 11}}) {
        chat->setHistory(turns(held));
        const ChatHistory sent = chat->historyContext();
        ASSERT_EQ(sent.size(), std::min(held, 10));
        EXPECT_EQ(sent.first().value("content"), "t" + QString::number(firstSent));
        EXPECT_EQ(sent.last().value("content"), "t" + QString::number(held));
    }
}

TEST_F(ChatFixture, ARepliedPairJoinsTheHistoryWhichKeepsTwenty)
{
    // Twenty held plus the new pair makes 22, so t1 and t2 drop out and the pair takes indexes 18
    // and 19.
    chat->setHistory(turns(20));
    chat->recordReply("question", "answer");
    const ChatHistory& history = chat->history();
    ASSERT_EQ(history.size(), 20);
    EXPECT_EQ(history.first().value("content"), "t3");
    EXPECT_EQ(history[18], (ChatHistoryEntry{{"role", "user"}, {"content", "question"}}));
    EXPECT_EQ(history[19], (ChatHistoryEntry{{"role", "assistant"}, {"content", "answer"}}));
    EXPECT_EQ(chat->responseText(), "answer");
}
