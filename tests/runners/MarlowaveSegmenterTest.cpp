// How the timed tokens of 30 s pieces become words and segments.
#include "engines/runners/MarlowaveSegmenter.h"

#include "marlowave/TokenTiming.h"

#include <gtest/gtest.h>

namespace {

// Serves for segments and for words. Times are seconds from the start of the whole recording, and
// a word's text keeps its leading space while a segment's text is trimmed.
struct Expected {
    const char* text;
    float start;
    float end;
};

// The last field is 0.5 while the tests want a probability of 1.0 for each word, which shows that
// the token's value is not passed on.
marlowave::TokenTiming token(const char* text, double start, double end)
{
    return marlowave::TokenTiming{text, 0, start, end, 0.5f};
}

// The UTF-8 bytes of U+2581. A token that begins with it opens a new word; one without it is added
// to the word before.
const char* const mark = "\xE2\x96\x81";

std::string marked(const char* text)
{
    return mark + std::string(text);
}

// Token times count from the start of their own piece. The segmenter adds 30 s for each piece
// already passed.
struct Case {
    const char* name;
    std::vector<std::vector<marlowave::TokenTiming>> pieces;
    std::vector<Expected> segments;
    std::vector<Expected> words;
};

std::vector<Case> cases()
{
    const std::string hello = marked("Hello"), world = marked("world"), so = marked("So"), hi = marked("Hi");
    const std::string wait = marked("wait"), one = marked("one"), two = marked("two");
    // Two start rules are easy to confuse. With "wait" carried over, "one" at 2.0 in the second
    // piece starts at 30 + 2.0 = 32.0. With nothing carried, "So" at 5.0 starts at 30.0, the
    // piece's offset, though its end is still 30 + 5.5 = 35.5. For the one-second limit, "Hi,"
    // runs from 4.0 to 4.8 and stays open, and "So," then closes the segment at 6.4, 2.4 s after
    // its start.
    return {
        {"a short clause does not close; the sentence does",
         {{token(hello.c_str(), 0.0, 0.4), token(",", 0.4, 0.5), token(world.c_str(), 0.6, 1.0), token(".", 1.0, 1.2)}},
         {{"Hello, world.", 0.0f, 1.2f}},
         {{" Hello,", 0.0f, 0.5f}, {" world.", 0.6f, 1.2f}}},
        {"a word cut at the piece's end is carried and finished by the next piece",
         {{token(hello.c_str(), 0.0, 0.4), token(",", 0.4, 0.5), token(world.c_str(), 0.6, 1.0)},
          {token("s", 0.0, 0.2), token(".", 0.2, 0.4)}},
         {{"Hello, worlds.", 0.0f, 30.4f}},
         {{" Hello,", 0.0f, 0.5f}, {" worlds.", 0.6f, 30.4f}}},
        {"a carried word keeps its end when the next piece opens a new word",
         {{token(wait.c_str(), 0.0, 0.7)}, {token(one.c_str(), 2.0, 2.5), token(".", 2.5, 2.6)}},
         {{"wait one.", 0.0f, 32.6f}},
         {{" wait", 0.0f, 0.7f}, {" one.", 32.0f, 32.6f}}},
        {"with nothing carried, a piece's first word starts at the piece's offset",
         {{token(hi.c_str(), 0.0, 0.5), token(".", 0.5, 1.5)}, {token(so.c_str(), 5.0, 5.3), token(".", 5.3, 5.5)}},
         {{"Hi.", 0.0f, 1.5f}, {"So.", 30.0f, 35.5f}},
         {{" Hi.", 0.0f, 1.5f}, {" So.", 30.0f, 35.5f}}},
        {"ellipsis and full-width full stop close; a comma closes only past one second",
         {{token(one.c_str(), 0.0, 0.5), token("\xE2\x80\xA6", 0.5, 1.6), token(two.c_str(), 2.0, 2.5),
           token("\xE3\x80\x82", 2.5, 3.1), token(hi.c_str(), 4.0, 4.5), token(",", 4.5, 4.8), token(so.c_str(), 6.0, 6.2),
           token(",", 6.2, 6.4)}},
         {{"one\xE2\x80\xA6", 0.0f, 1.6f}, {"two\xE3\x80\x82", 2.0f, 3.1f}, {"Hi, So,", 4.0f, 6.4f}},
         {{" one\xE2\x80\xA6", 0.0f, 1.6f}, {" two\xE3\x80\x82", 2.0f, 3.1f}, {" Hi,", 4.0f, 4.8f}, {" So,", 6.0f, 6.4f}}},
        {"exactly one second does not close; the flush closes whatever is left",
         {{token(hi.c_str(), 0.0, 0.5), token(".", 0.5, 1.0), token(so.c_str(), 1.5, 2.0)}},
         {{"Hi. So", 0.0f, 2.0f}},
         {{" Hi.", 0.0f, 1.0f}, {" So", 1.5f, 2.0f}}},
        {"a piece without tokens changes nothing but the offset",
         {{token(hi.c_str(), 0.0, 0.5), token(".", 0.5, 1.5)}, {}, {token(so.c_str(), 1.0, 1.2), token("!", 1.2, 1.4)}},
         {{"Hi.", 0.0f, 1.5f}, {"So!", 60.0f, 61.4f}},
         {{" Hi.", 0.0f, 1.5f}, {" So!", 60.0f, 61.4f}}},
    };
}

} // namespace

TEST(MarlowaveSegmenterTest, TokensOfEachPieceBecomeWordsAndSegments)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // A new segmenter for each case, because positions and the offset build up over a run.
        MarlowaveSegmenter segmenter;
        segmenter.reset();
        QList<MarlowaveSegmenter::Segment> segments;
        for (const auto& piece : c.pieces) {
            segments += segmenter.mergeTokens(piece);
            // The offset moves after each piece, an empty one included; otherwise everything after
            // a silent piece would be placed 30 s too early.
            segmenter.advance(30.0f);
        }
        // Hands over what no closing mark has ended, including a word carried from the last piece.
        // It yields nothing when all is closed.
        if (const auto last = segmenter.flush())
            segments.append(*last);
        ASSERT_EQ(segments.size(), qsizetype(c.segments.size()));
        QList<MarlowaveSegmenter::Word> words;
        for (qsizetype i = 0; i < segments.size(); ++i) {
            EXPECT_EQ(segments[i].text.toStdString(), c.segments[size_t(i)].text);
            EXPECT_FLOAT_EQ(segments[i].start, c.segments[size_t(i)].start);
            EXPECT_FLOAT_EQ(segments[i].end, c.segments[size_t(i)].end);
            // Segments are numbered from 0 within the run, but words from 1, and the word count
            // goes on across segments.
            EXPECT_EQ(segments[i].position, i);
            words += segments[i].words;
        }
        ASSERT_EQ(words.size(), qsizetype(c.words.size()));
        for (qsizetype i = 0; i < words.size(); ++i) {
            EXPECT_EQ(words[i].word.toStdString(), c.words[size_t(i)].text);
            EXPECT_FLOAT_EQ(words[i].start, c.words[size_t(i)].start);
            EXPECT_FLOAT_EQ(words[i].end, c.words[size_t(i)].end);
            EXPECT_EQ(words[i].position, i + 1);
            EXPECT_EQ(words[i].probability, 1.0f);
        }
    }
}

TEST(MarlowaveSegmenterTest, TheLastPiecesCarriedWordIsNotLostAtTheFlush)
{
    MarlowaveSegmenter segmenter;
    const std::string good = marked("Good"), night = marked("night");
    // "Good." lasts 1.5 s, so its stop closes a segment at once, while "night" might still go on
    // in a next piece and is held back.
    EXPECT_TRUE(segmenter.mergeTokens({token(good.c_str(), 0.0, 0.4), token(".", 0.4, 1.5), token(night.c_str(), 2.0, 2.4)}).size() == 1);
    ASSERT_TRUE(segmenter.partialWord());
    EXPECT_EQ(segmenter.partialWord()->text, " night");
    // The carried word is kept apart from the buffered words, so a flush that looked at the buffer
    // alone would lose it.
    EXPECT_TRUE(segmenter.bufferWords().isEmpty());

    const auto last = segmenter.flush();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text, "night");
    ASSERT_EQ(last->words.size(), 1);
    EXPECT_FLOAT_EQ(last->words[0].start, 2.0f);
    EXPECT_FLOAT_EQ(last->words[0].end, 2.4f);
    // The count goes on from "Good.", which was word 1.
    EXPECT_EQ(last->words[0].position, 2);
    EXPECT_FALSE(segmenter.partialWord());
    EXPECT_FALSE(segmenter.flush()) << "nothing is left to flush twice";
}
