/*
 * Checks language detection on plain texts and on jobs made of segments. segmentsOf builds the
 * segments, makeJob turns them into a job, and the detector both returns a code and publishes a
 * language with a confidence. When nothing can be recognised, the job call returns "und" while the
 * published language is empty.
 */
#include "QtPrinters.h"
#include "TranscriptFixture.h"

#include "processing/LanguageDetectVM.h"

namespace {

const QString english = "The meeting started late because the projector would not connect to anyone's laptop.";
const QString german = "Die Besprechung begann spät, weil der Beamer sich mit keinem der Laptops verbinden wollte.";
const QString japanese = "プロジェクターがどのノートパソコンにも接続できなかったので、会議は遅れて始まりました。";

class LanguageDetect : public TranscriptFixture {
protected:
    std::vector<TestSegment> segmentsOf(const QString& text, int count)
    {
        std::vector<TestSegment> segments;
        // Segment i runs from second i to i + 1, so list order and time order agree.
        for (int i = 0; i < count; ++i)
            segments.push_back({text, float(i), float(i + 1)});
        return segments;
    }

    LanguageDetectVM detector;
};

TEST_F(LanguageDetect, NamesTheLanguageOfSampleTexts)
{
    const std::vector<std::pair<QString, QString>> samples{{english, "en"}, {german, "de"}, {japanese, "ja"}};
    for (const auto& [text, code] : samples) {
        detector.detectTextLanguage(text);
        EXPECT_EQ(detector.detectedLanguage(), code);
        EXPECT_GT(detector.confidence(), 0.5) << code.toStdString();
        EXPECT_LE(detector.confidence(), 1.0) << code.toStdString();
    }
}

TEST_F(LanguageDetect, OnlyTheFirstTenSegmentsByPositionCount)
{
    std::vector<TestSegment> segments = segmentsOf(english, 10);
    // German outnumbers English 30 to 10, so the result is "en" only if the later segments are
    // left out.
    for (const TestSegment& later : segmentsOf(german, 30))
        segments.push_back(later);
    EXPECT_EQ(detector.detectLanguage(*makeJob("Mixed", segments)), "en");

    EXPECT_EQ(detector.detectLanguage(*makeJob("German", segmentsOf(german, 3))), "de");
    EXPECT_EQ(detector.detectedLanguage(), "de") << "a later detection replaces the published result";
}

TEST_F(LanguageDetect, NothingToRecogniseGivesUnd)
{
    detector.detectTextLanguage(german);
    // Makes sure there is a result to clear; otherwise the checks below would not show a reset.
    ASSERT_TRUE(detector.detectedLanguage());
    EXPECT_EQ(detector.detectLanguage(*makeJob("Empty", {})), "und");
    EXPECT_EQ(detector.detectedLanguage(), std::nullopt);
    EXPECT_EQ(detector.confidence(), 0);

    detector.detectTextLanguage("12:30 — 4 + 5 = 9 !!! ??? ...");
    EXPECT_EQ(detector.detectedLanguage(), std::nullopt);
}

} // namespace
