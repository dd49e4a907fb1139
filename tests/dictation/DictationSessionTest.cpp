// A dictation session typing into a real X client on a private X server, fed the way a live engine grows
// its transcript: committed words only ever added, tentative words replaced at every update.
#include "TypeTarget.h"

#include "dictation/DictationSession.h"
#include "dictation/XTestTypist.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

std::vector<LiveWord> words(std::initializer_list<const char*> texts, double from)
{
    std::vector<LiveWord> result;
    for (const char* text : texts) {
        result.push_back(LiveWord{QString::fromUtf8(text), from, from + 0.3});
        from += 0.35;
    }
    return result;
}

TEST(DictationSessionTest, OnlyCommittedWordsReachTheTarget)
{
    TypeTarget target;
    ASSERT_TRUE(target.focused());
    auto typist = XTestTypist::connect();
    ASSERT_TRUE(typist) << typist.error().description.toStdString();
    DictationSession session(*typist.value());
    LiveTranscript transcript;
    // A pause before "new line" and before "scratch that" ends a phrase.
    const LiveUpdate updates[] = {
        {{}, words({" hello", " banana"}, 0)},
        {words({" hello"}, 0), words({" world", " new"}, 0.35)},
        {words({" world"}, 0.35), words({" new", " lime"}, 2)},
        {words({" new", " line", " senor", " period"}, 2), words({" tentative", " never"}, 3.4)},
        {words({" scratch", " that", " ok"}, 5)},
    };
    for (const LiveUpdate& update : updates) {
        transcript.apply(update);
        const Status failed = session.update(transcript);
        ASSERT_FALSE(failed) << failed->description.toStdString();
    }
    ASSERT_FALSE(session.finish());
    ASSERT_FALSE(typist.value()->type(QStringLiteral("\x1b")));
    EXPECT_EQ(target.receivedUntilEscape(), QStringLiteral("Hello world\rsenor.\b\b\b\b\b\b\b ok").toUtf8());
    EXPECT_EQ(session.dictatedText(), QStringLiteral("Hello world ok"));
}

}
