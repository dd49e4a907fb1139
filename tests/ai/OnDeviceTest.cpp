/*
 * Runs chat and job summaries against on-device models: a fake that records each call and answers
 * at once, or one that is unavailable. The chat tests follow a question from the instructions,
 * built out of transcript and history, to the recorded reply or the error message. The summary
 * tests follow the job's text through the capped excerpt into the prompt, and the reply through
 * strict JSON parsing.
 */
#include "ChatFixture.h"
#include "FakeLanguageModel.h"

#include "ai/AppleIntelligenceLLMServiceVM.h"
#include "ai/AppleIntelligenceServiceVM.h"
#include "ai/ChatRequestBody.h"
#include "ai/Graphemes.h"
#include "ai/UnavailableLanguageModel.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"

namespace {

using Summary = AppleIntelligenceLLMServiceVM::JobSummary;

// Needs a model that answers before respond returns: the view model is a temporary that ends with
// its statement, and value() throws if no outcome was reported by then.
Result<Summary> summarize(TranscribeJob* job, std::shared_ptr<OnDeviceLanguageModel> model)
{
    std::optional<Result<Summary>> outcome;
    AppleIntelligenceLLMServiceVM(job, std::move(model)).generateJobSummary([&](Result<Summary> r) { outcome = r; });
    return outcome.value();
}

} // namespace

TEST_F(ChatFixture, OnDeviceChatSaysThisSystemHasNoModel)
{
    select(AIProviderType::apple);
    AppleIntelligenceServiceVM sender(job, chat.get(), OnDeviceLanguageModel::systemDefault());
    EXPECT_FALSE(await([&](auto done) { sender.sendChatRequest("Q", done); }));
    EXPECT_EQ(chat->errorMessage(), "No on-device language model is available on this system.");
    // A failed question leaves no entry, so later instructions carry no unanswered turn.
    EXPECT_TRUE(chat->history().isEmpty());
}

TEST_F(ChatFixture, OnDeviceChatInstructionsCarryTranscriptAndEveryTurn)
{
    select(AIProviderType::apple);
    auto model = std::make_shared<FakeLanguageModel>();
    AppleIntelligenceServiceVM sender(job, chat.get(), model);
    EXPECT_EQ(sender.buildConversationInstructions(),
              ChatRequestBody::documentPrompt() + "Hello world \n\nConversation so far:\n");
    // The odd entries show the mapping: a missing role counts as the user, a role other than user
    // is written as Assistant, and missing content leaves just the label.
    chat->setHistory({{{"role", "user"}, {"content", "A"}},
                      {{"role", "assistant"}, {"content", "B"}},
                      {{"content", "no role"}},
                      {{"role", "system"}, {"content", "S"}},
                      {{"role", "user"}}});
    EXPECT_EQ(sender.conversationHistoryText(), "User: A\nAssistant: B\nUser: no role\nAssistant: S\nUser: \n");
    // All 20 turns go into the instructions, unlike the ten that historyContext gives. The count
    // below relies on the document prompt and the transcript containing neither label.
    chat->setHistory(turns(20));
    EXPECT_TRUE(await([&](auto done) { sender.sendChatRequest("Q", done); }));
    EXPECT_EQ(model->instructions.last().count("User: ") + model->instructions.last().count("Assistant: "), 20);
    EXPECT_EQ(model->prompts.last(), "Q");
    EXPECT_EQ(model->temperatures.last(), 0.7);
    ASSERT_EQ(chat->history().size(), 20);
    EXPECT_EQ(chat->history().last().value("content"), "An answer");
    EXPECT_EQ(chat->history().first().value("content"), "t3");

    // The same fake now fails. Its description is shown behind a prefix, and Q2 does not enter the
    // history.
    model->reply = AppError{"Model", 7, "The context window is full.", {}};
    EXPECT_FALSE(await([&](auto done) { sender.sendChatRequest("Q2", done); }));
    EXPECT_EQ(chat->errorMessage(), "On-device model error: The context window is full.");
    EXPECT_EQ(chat->history().last().value("content"), "An answer");
}

TEST_F(ChatFixture, SummaryOnThisSystemFailsWithCodeOne)
{
    // The summary's own codes are 1 for no model, 2 for no text and 3 for a reply that cannot be
    // parsed.
    const Result<Summary> result = summarize(job, std::make_shared<UnavailableLanguageModel>());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().domain, "AppleIntelligence");
    EXPECT_EQ(result.error().code, 1);
    EXPECT_EQ(result.error().description, "No on-device language model is available on this system.");
}

TEST_F(ChatFixture, SummaryPromptIsTheHeadAndTheOrderedExcerpt)
{
    // The exact lengths guard the fixed texts, so an edit that changes their size has to change
    // these numbers too.
    EXPECT_EQ(AppleIntelligenceLLMServiceVM::promptHead().size(), 705);
    EXPECT_EQ(AppleIntelligenceLLMServiceVM::instructions().size(), 198);
    TranscribeJob* shuffled = makeJob("Shuffled", {{"c", 0, 1}, {"a", 1, 2}, {"b", 2, 3}});
    // This list is taken before the positions change, so indexes 0 to 2 hold c, a and b; the
    // positions 2, 0 and 1 then order them as a, b, c.
    const QList<TranscribeSegment*> segments = shuffled->orderedSegments();
    segments[0]->setPosition(2);
    segments[1]->setPosition(0);
    segments[2]->setPosition(1);
    auto model = std::make_shared<FakeLanguageModel>();
    model->reply = QString(R"({"title": "T", "description": "D"})");
    const Result<Summary> result = summarize(shuffled, model);
    ASSERT_TRUE(result);
    EXPECT_EQ(result.value(), (Summary{"T", "D"}));
    // The excerpt puts single blanks between the texts and none at the end, unlike transcriptText.
    EXPECT_EQ(model->prompts.last(), AppleIntelligenceLLMServiceVM::promptHead() + "a b c");
    EXPECT_EQ(model->instructions.last(), AppleIntelligenceLLMServiceVM::instructions());
    EXPECT_EQ(model->temperatures.last(), 0.5);
}

TEST_F(ChatFixture, SummaryExcerptStopsAtTenThousandCharacters)
{
    const QString thumbs = QString::fromUtf8("\U0001F44D\U0001F3FD"); // one character, four UTF-16 units
    // The 9999 letters and the emoji make 10000 characters, so y and z are dropped. A cut after
    // 10000 UTF-16 units would keep just the first of the emoji's four units.
    TranscribeJob* longJob = makeJob("Long", {{QString(9999, 'x') + thumbs + "yz", 0, 1}});
    auto model = std::make_shared<FakeLanguageModel>();
    model->reply = QString(R"({"title": "", "description": ""})");
    ASSERT_TRUE(summarize(longJob, model));
    const QString excerpt = model->prompts.last().mid(AppleIntelligenceLLMServiceVM::promptHead().size());
    EXPECT_EQ(excerpt, QString(9999, 'x') + thumbs);
    EXPECT_EQ(Graphemes::count(excerpt), 10000);
}

TEST_F(ChatFixture, SummaryOfNoTextFailsWithCodeTwoAndAsksNothing)
{
    auto model = std::make_shared<FakeLanguageModel>();
    // A single segment with empty text counts as no text here, just like a job without segments.
    for (TranscribeJob* empty : {makeJob("None", {}), makeJob("Blank", {{"", 0, 1}})}) {
        const Result<Summary> result = summarize(empty, model);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().code, 2);
        EXPECT_EQ(result.error().description, "No transcription text available to summarize.");
    }
    EXPECT_TRUE(model->prompts.isEmpty());
    // An error from the model itself passes through with its own domain instead of becoming an
    // AppleIntelligence error.
    model->reply = AppError{"Model", 9, "Model not ready", {}};
    const Result<Summary> passed = summarize(job, model);
    ASSERT_FALSE(passed);
    EXPECT_EQ(passed.error().domain, "Model");
}

TEST(SummaryReplyTest, RepliesAreUnfencedAndReadStrictly)
{
    const QString title80(80, 't');
    // Code fences and outer whitespace are stripped first. A title of 80 characters is kept, while
    // one of 81 is cut to 77 plus three dots, which is 80 again. An extra text field is ignored,
    // but a number, a null, a missing field, an array or a broken object fails the whole reply.
    const std::vector<std::pair<QString, std::optional<Summary>>> cases = {
        {"```json\n{\"title\": \"T\", \"description\": \"D\"}\n```", Summary{"T", "D"}},
        {"```\n{\"title\": \"T\", \"description\": \"D\"}\n```", Summary{"T", "D"}},
        {"  {\"title\": \"\", \"description\": \"\"}\n", Summary{"", ""}},
        {"{\"title\": \"" + title80 + "\", \"description\": \"D\"}", Summary{title80, "D"}},
        {"{\"title\": \"" + title80 + "u\", \"description\": \"D\"}", Summary{QString(77, 't') + "...", "D"}},
        {"{\"title\": \"T\", \"description\": \"D\", \"lang\": \"en\"}", Summary{"T", "D"}},
        {"{\"title\": \"T\"}", std::nullopt},
        {"{\"title\": \"T\", \"description\": null}", std::nullopt},
        {"{\"title\": \"T\", \"description\": \"D\", \"words\": 12}", std::nullopt},
        {"[\"T\", \"D\"]", std::nullopt},
        {"Here is your summary: {\"title\": \"T\"", std::nullopt},
    };
    for (const auto& [reply, expected] : cases) {
        const Result<Summary> parsed = AppleIntelligenceLLMServiceVM::parseSummaryJSON(reply);
        ASSERT_EQ(parsed.ok(), expected.has_value()) << reply.toStdString();
        if (expected) {
            EXPECT_EQ(parsed.value(), *expected);
        } else {
            EXPECT_EQ(parsed.error().code, 3);
            EXPECT_EQ(parsed.error().description, "Failed to parse JSON response from the on-device model.");
        }
    }
}
