#include "PlatformSpeechFixture.h"
#include "TinyModelFixture.h"
#include "WavSamples.h"

#include "HangCeiling.h"

#include "capture/LiveTranscriber.h"
#include "capture/RecordingTimeline.h"
#include "engines/runners/PocketSphinxLiveRecognizer.h"
#include "engines/runners/PocketSphinxModels.h"
#include "engines/whispercpp/WhisperCppLiveRecognizer.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// What the view showed after each block.
struct Snapshot {
    QString committed;
    QString tentative;
};

// Plays the file into the transcriber a block at a time, each block after the last one's change, as a
// recording hands them over; returns what was shown after each block and after the end.
std::vector<Snapshot> play(LiveTranscriber& transcriber, const std::vector<float>& samples, std::size_t blockSamples)
{
    std::vector<Snapshot> shown;
    auto note = [&] {
        shown.push_back({transcriber.transcript().committedText(), transcriber.transcript().tentativeText()});
    };
    for (std::size_t at = 0; at < samples.size(); at += blockSamples) {
        QSignalSpy changed(&transcriber, &LiveTranscriber::changed);
        const std::size_t end = std::min(samples.size(), at + blockSamples);
        transcriber.push(QVector<float>(samples.begin() + std::ptrdiff_t(at), samples.begin() + std::ptrdiff_t(end)), 1,
                         16000, RecordingTimeline::steadyNowUs());
        if (!changed.wait(hangCeilingMs))
            return shown;
        note();
    }
    QSignalSpy ended(&transcriber, &LiveTranscriber::ended);
    transcriber.finish();
    if (ended.wait(hangCeilingMs))
        note();
    return shown;
}

// Committed text only ever grows: each snapshot's committed text begins with the one before.
void expectCommittedOnlyGrows(const std::vector<Snapshot>& shown)
{
    for (std::size_t i = 1; i < shown.size(); ++i)
        EXPECT_TRUE(shown[i].committed.startsWith(shown[i - 1].committed))
            << i << ": '" << shown[i - 1].committed.toStdString() << "' then '" << shown[i].committed.toStdString() << "'";
}

} // namespace

TEST(PocketSphinxLiveTest, WordsShowTentativeThenCommittedAndCommittedNeverChange)
{
    const PlatformSpeechFixture& speech = PlatformSpeechFixture::shared();
    ASSERT_TRUE(speech.problem().isEmpty()) << speech.problem().toStdString();
    const std::optional<PocketSphinxModelFiles> files = PocketSphinxModels::system().files(QStringLiteral("en-US"));
    ASSERT_TRUE(files);
    LiveTranscriber transcriber([files = *files] { return PocketSphinxLiveRecognizer::create(files); });
    const std::vector<float> samples = wavSamples(speech.twoSentences());
    ASSERT_GT(samples.size(), 16000u * 8);

    const std::vector<Snapshot> shown = play(transcriber, samples, 1600);
    ASSERT_EQ(shown.size(), (samples.size() + 1599) / 1600 + 1);
    expectCommittedOnlyGrows(shown);
    // "morning" ends the first sentence: it is guessed while the sentence is spoken, and committed at its pause,
    // before the second sentence ends.
    const auto guessed = std::find_if(shown.begin(), shown.end(), [](const Snapshot& s) { return s.tentative.contains("morning"); });
    const auto committed = std::find_if(shown.begin(), shown.end(), [](const Snapshot& s) { return s.committed.contains("morning"); });
    ASSERT_NE(guessed, shown.end());
    ASSERT_NE(committed, shown.end());
    EXPECT_LT(guessed, committed);
    EXPECT_LT(std::size_t(committed - shown.begin()) * 1600, samples.size() - 16000);
    EXPECT_TRUE(shown.back().committed.contains("weather")) << shown.back().committed.toStdString();
    EXPECT_TRUE(shown.back().tentative.isEmpty());
}

TEST(PocketSphinxLiveTest, MissingModelFilesFailWithTheReason)
{
    PocketSphinxModelFiles files{QStringLiteral("en-US"), QStringLiteral("/nonexistent/acoustic"),
                                 QStringLiteral("/nonexistent/dict"), QStringLiteral("/nonexistent/lm")};
    Result<std::unique_ptr<LiveRecognizer>> made = PocketSphinxLiveRecognizer::create(files);
    ASSERT_FALSE(made);
    EXPECT_FALSE(made.error().localizedDescription().isEmpty());
}

TEST(WhisperCppLiveTest, DecodesEachStepCommitsOnlyWhatAgreesAndKeepsTheWindowShort)
{
    TinyModelFixture& fixture = TinyModelFixture::shared();
    ASSERT_TRUE(fixture.problem().isEmpty()) << fixture.problem().toStdString();
    WhisperCppLiveRecognizer::Options options;
    options.threads = 2;
    Result<std::unique_ptr<LiveRecognizer>> made = WhisperCppLiveRecognizer::create(fixture.modelPath(), options);
    ASSERT_TRUE(made) << made.error().localizedDescription().toStdString();
    auto& recognizer = static_cast<WhisperCppLiveRecognizer&>(*made.value());
    const std::vector<float> speech = wavSamples(fixture.speechPath());
    ASSERT_FALSE(speech.empty());
    // Forty seconds: the speech five times over.
    std::vector<float> samples;
    for (int i = 0; i < 5; ++i)
        samples.insert(samples.end(), speech.begin(), speech.end());
    std::vector<LiveWord> committed;
    bool sawWords = false;
    double longest = 0;
    for (std::size_t at = 0; at < samples.size(); at += 4000) {
        Result<LiveUpdate> update =
            recognizer.accept(std::span<const float>(samples).subspan(at, std::min<std::size_t>(4000, samples.size() - at)));
        ASSERT_TRUE(update) << update.error().localizedDescription().toStdString();
        committed.insert(committed.end(), update.value().committed.begin(), update.value().committed.end());
        sawWords = sawWords || !update.value().tentative.empty() || !update.value().committed.empty();
        longest = std::max(longest, recognizer.windowSeconds());
        for (const LiveWord& word : update.value().tentative) {
            EXPECT_TRUE(word.text.startsWith(' '));
            EXPECT_LE(word.end, double(at + 4000) / 16000 + 1e-9);
        }
    }
    Result<LiveUpdate> last = recognizer.finish();
    ASSERT_TRUE(last);
    EXPECT_TRUE(last.value().tentative.empty());
    EXPECT_TRUE(sawWords);
    EXPECT_LE(longest, WhisperCppLiveRecognizer::maxWindowSeconds);
    EXPECT_EQ(recognizer.windowSeconds(), 0);
    // Committed words come in the order of the audio.
    for (std::size_t i = 1; i < committed.size(); ++i)
        EXPECT_GE(committed[i].end, committed[i - 1].start);
}

TEST(WhisperCppLiveTest, AModelThatCannotBeLoadedFailsWithItsPath)
{
    const QString path = QStringLiteral("/nonexistent/model.ggml");
    Result<std::unique_ptr<LiveRecognizer>> made = WhisperCppLiveRecognizer::create(path, {});
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.error().localizedDescription().contains(path));
}

TEST(WhisperCppLiveTest, ShortWindowsGetAShorterAudioContext)
{
    struct Case {
        double seconds;
        int frames;
    };
    for (const Case c : {Case{1, 100}, Case{4.5, 275}, Case{29, 1500}, Case{30, 1500}})
        EXPECT_EQ(WhisperCppLiveRecognizer::audioContextFor(c.seconds), c.frames) << c.seconds;
}

// A generated model rambles on for as long as it is let: a live step stops it at a rate no speaker reaches, so
// a step's cost follows the window's length.
TEST(WhisperCppLiveTest, AStepDecodesNoMoreTokensThanTheWindowCouldHold)
{
    TinyModelFixture& fixture = TinyModelFixture::shared();
    ASSERT_TRUE(fixture.problem().isEmpty()) << fixture.problem().toStdString();
    std::unique_ptr<WhisperCppBridge> bridge = WhisperCppBridge::initWithModelPath(fixture.modelPath(), false);
    ASSERT_TRUE(bridge);
    const std::vector<float> speech = wavSamples(fixture.speechPath());
    for (const double seconds : {1.0, 3.0}) {
        const std::vector<float> window(speech.begin(), speech.begin() + std::ptrdiff_t(seconds * 16000));
        Result<WhisperCppResult> result = bridge->decodeWindow(window, {}, 2, WhisperCppLiveRecognizer::audioContextFor(seconds));
        ASSERT_TRUE(result) << result.error().localizedDescription().toStdString();
        qsizetype tokens = 0;
        for (const WhisperCppSegment& segment : result.value().segments)
            tokens += segment.words.size();
        EXPECT_LE(tokens, WhisperCppBridge::maxTokensFor(seconds)) << seconds;
        EXPECT_LE(result.value().segments.size(), 1) << "one pass over the window";
    }
}
