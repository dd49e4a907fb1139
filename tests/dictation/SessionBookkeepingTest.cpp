// What a session keeps when its channel fails part-way: the words not typed, for the clipboard.
#include "dictation/DictationSession.h"

#include <gtest/gtest.h>

namespace {

// A channel that types into a string and starts failing after a given number of calls, as a typing channel
// does when its display goes away.
class BreakingChannel : public TypingChannel {
public:
    explicit BreakingChannel(int callsBeforeFailing) : m_calls(callsBeforeFailing) {}
    Status type(const QString& text) override
    {
        if (Status failed = call())
            return failed;
        typed += text;
        return std::nullopt;
    }
    Status erase(int characters) override
    {
        if (Status failed = call())
            return failed;
        typed = withoutLastCharacters(typed, characters);
        return std::nullopt;
    }
    Status release() override { return std::nullopt; }

    QString typed;

private:
    Status call() { return m_calls-- > 0 ? std::nullopt : Status(AppError{"Test", 1, "the display went away", {}}); }
    int m_calls;
};

LiveUpdate committed(const char* text, double start)
{
    return LiveUpdate{{LiveWord{QString::fromUtf8(text), start, start + 0.3}}, {}};
}

TEST(SessionBookkeepingTest, WordsAfterAFailureAreKeptForTheClipboard)
{
    BreakingChannel channel(1);
    DictationSession session(channel);
    LiveTranscript transcript;
    transcript.apply(committed(" one", 0));
    ASSERT_FALSE(session.update(transcript));
    transcript.apply(committed(" two", 0.4));
    const Status failed = session.update(transcript);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->description, QStringLiteral("the display went away"));
    transcript.apply(committed(" three", 0.8));
    EXPECT_FALSE(session.update(transcript));
    EXPECT_EQ(channel.typed, QStringLiteral("One"));
    EXPECT_EQ(session.dictatedText(), QStringLiteral("One"));
    EXPECT_EQ(session.untypedText(), QStringLiteral(" two three"));
}

}
