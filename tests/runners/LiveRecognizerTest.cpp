#include "ConvertedTinyModel.h"
#include "PlatformSpeechFixture.h"
#include "ThrowawayHome.h"
#include "TinyModelFixture.h"
#include "TinyParakeetModel.h"
#include "WavSamples.h"

#include "HangCeiling.h"

#include "capture/LiveTranscriber.h"
#include "capture/RecordingTimeline.h"
#include "engines/runners/ParakeetLiveRecognizer.h"
#include "engines/runners/PocketSphinxLiveRecognizer.h"
#include "engines/runners/PocketSphinxModels.h"
#include "engines/runners/SottovoxLiveRecognizer.h"
#include "engines/whispercpp/WhisperCppLiveRecognizer.h"

#include "marlowave/AsrModels.h"
#include "mlrt/Model.h"
#include "mlrt/ModelFamily.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// What the view showed after each block.
struct Snapshot {
    QString committed;
    QString tentative;
};

// When the sample at `at` of a recording that began at startUs was captured: live text places each track's
// samples by their capture time.
qint64 capturedUs(qint64 startUs, std::size_t at)
{
    return startUs + qint64(at) * 1'000'000 / 16000;
}

// Plays the file into the transcriber a block at a time, each block after the last one's change, as a
// recording hands them over; returns what was shown after each block and after the end.
std::vector<Snapshot> play(LiveTranscriber& transcriber, const std::vector<float>& samples, std::size_t blockSamples)
{
    const qint64 startUs = RecordingTimeline::steadyNowUs();
    std::vector<Snapshot> shown;
    auto note = [&] {
        shown.push_back({transcriber.transcript().committedText(), transcriber.transcript().tentativeText()});
    };
    for (std::size_t at = 0; at < samples.size(); at += blockSamples) {
        QSignalSpy changed(&transcriber, &LiveTranscriber::changed);
        const std::size_t end = std::min(samples.size(), at + blockSamples);
        transcriber.push(QVector<float>(samples.begin() + std::ptrdiff_t(at), samples.begin() + std::ptrdiff_t(end)), 1,
                         16000, capturedUs(startUs, at));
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

// Where `word` first shows tentative and where it first shows committed, as snapshot indices; -1 when never.
std::pair<std::ptrdiff_t, std::ptrdiff_t> firstSeen(const std::vector<Snapshot>& shown, const QString& word)
{
    auto index = [&](auto test) {
        const auto found = std::find_if(shown.begin(), shown.end(), test);
        return found == shown.end() ? std::ptrdiff_t(-1) : found - shown.begin();
    };
    return {index([&](const Snapshot& s) { return s.tentative.contains(word); }),
            index([&](const Snapshot& s) { return s.committed.contains(word); })};
}

// The speech several times over, as a longer recording.
std::vector<float> repeated(const std::vector<float>& speech, int times)
{
    std::vector<float> samples;
    for (int i = 0; i < times; ++i)
        samples.insert(samples.end(), speech.begin(), speech.end());
    return samples;
}

// Plays blocks until `breakAfter` blocks have shown, calls `breakIt`, and plays on; the failure's message, or
// nothing when live text never failed.
QString failureAfterBreaking(LiveTranscriber& transcriber, const std::vector<float>& samples, std::size_t blockSamples,
                             int breakAfter, const std::function<void()>& breakIt)
{
    const qint64 startUs = RecordingTimeline::steadyNowUs();
    QSignalSpy failed(&transcriber, &LiveTranscriber::failed);
    int blocks = 0;
    for (std::size_t at = 0; at < samples.size() && failed.isEmpty(); at += blockSamples) {
        if (blocks++ == breakAfter)
            breakIt();
        QSignalSpy changed(&transcriber, &LiveTranscriber::changed);
        const std::size_t end = std::min(samples.size(), at + blockSamples);
        transcriber.push(QVector<float>(samples.begin() + std::ptrdiff_t(at), samples.begin() + std::ptrdiff_t(end)), 1,
                         16000, capturedUs(startUs, at));
        // Either the block's change or the failure comes; a hang is a fault.
        if (!QTest::qWaitFor([&] { return !changed.isEmpty() || !failed.isEmpty(); }, hangCeilingMs))
            return QStringLiteral("hang");
    }
    if (failed.isEmpty()) {
        QSignalSpy ended(&transcriber, &LiveTranscriber::ended);
        transcriber.finish();
        if (!QTest::qWaitFor([&] { return !ended.isEmpty() || !failed.isEmpty(); }, hangCeilingMs))
            return QStringLiteral("hang");
    }
    return transcriber.errorMessage();
}

// The on-device recogniser's system model and the fixture's flite speech.
class PocketSphinxLiveTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(speech.problem().isEmpty()) << speech.problem().toStdString();
        ASSERT_TRUE(files);
    }

    LiveTranscriber::RecognizerFactory factory() const
    {
        return [files = *files] { return PocketSphinxLiveRecognizer::create(files); };
    }

    const PlatformSpeechFixture& speech = PlatformSpeechFixture::shared();
    const std::optional<PocketSphinxModelFiles> files = PocketSphinxModels::system().files(QStringLiteral("en-US"));
};

} // namespace

TEST_F(PocketSphinxLiveTest, WordsShowTentativeThenCommittedAndCommittedNeverChange)
{
    LiveTranscriber transcriber(factory());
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

// People start a recording and then talk: the audio's normalisation must come from their speech, not from
// the silence before it, or the first sentence is misheard.
TEST_F(PocketSphinxLiveTest, SpeechAfterSecondsOfSilenceIsHeard)
{
    const std::vector<float> words = wavSamples(speech.twoSentences());
    struct Case {
        double silence;
        float hiss; // a quiet room's level, as a sound server hands a quiet source over: a bit or two of noise
    };
    for (const Case c : {Case{3.0, 0}, Case{6.0, 0}, Case{3.0, 2e-5f}, Case{1.8, 2e-5f}}) {
        const double silence = c.silence;
        LiveTranscriber transcriber(factory());
        std::vector<float> samples(std::size_t(silence * 16000), 0.0f);
        std::uint32_t noise = 1;
        for (float& sample : samples) {
            noise = noise * 1664525u + 1013904223u;
            sample = c.hiss * (float(noise >> 8) / float(1 << 23) - 1.0f);
        }
        samples.insert(samples.end(), words.begin(), words.end());
        const std::vector<Snapshot> shown = play(transcriber, samples, 1600);
        ASSERT_GT(shown.size(), 2u);
        // The first sentence is committed at its pause, while the recording goes on.
        EXPECT_TRUE(shown[shown.size() - 2].committed.contains("morning"))
            << silence << " s, hiss " << c.hiss << ": '" << shown[shown.size() - 2].committed.toStdString() << "'";
        for (const char* word : {"call", "morning", "weather", "afternoon"})
            EXPECT_TRUE(shown.back().committed.contains(word))
                << silence << " s, hiss " << c.hiss << ": " << word << " in '" << shown.back().committed.toStdString() << "'";
    }
}

// A backlog (the audio that waited while the model loaded or the machine was busy) is heard a piece at a
// time: its words show as they are guessed, not all at once committed when the whole of it is decoded.
TEST_F(PocketSphinxLiveTest, ABacklogTakenAtOnceShowsItsWordsTentativeFirst)
{
    LiveTranscriber transcriber(factory());
    const std::vector<float> samples = wavSamples(speech.twoSentences());
    std::vector<Snapshot> shown;
    QObject::connect(&transcriber, &LiveTranscriber::changed, [&] {
        shown.push_back({transcriber.transcript().committedText(), transcriber.transcript().tentativeText()});
    });
    QSignalSpy ended(&transcriber, &LiveTranscriber::ended);
    transcriber.push(QVector<float>(samples.begin(), samples.end()), 1, 16000, RecordingTimeline::steadyNowUs());
    transcriber.finish();
    ASSERT_TRUE(ended.wait(hangCeilingMs));

    expectCommittedOnlyGrows(shown);
    const auto [guessed, committed] = firstSeen(shown, QStringLiteral("morning"));
    ASSERT_GE(guessed, 0);
    EXPECT_LT(guessed, committed);
    EXPECT_TRUE(shown.back().committed.contains("weather")) << shown.back().committed.toStdString();
}

// How the recorder happens to hand the audio over (blocks of a few milliseconds, or a backlog at once) does not
// change what is heard: the warm-up takes the same audio either way.
TEST_F(PocketSphinxLiveTest, TheSameRecordingInOtherBlockSizesIsHeardTheSame)
{
    std::vector<float> samples(std::size_t(1.2 * 16000), 0.0f);
    const std::vector<float> words = wavSamples(speech.twoSentences());
    samples.insert(samples.end(), words.begin(), words.end());
    const std::size_t blocks[] = {320, 1600, 7000, 40000};
    std::vector<std::string> heard;
    for (const std::size_t block : blocks) {
        LiveTranscriber transcriber(factory());
        const std::vector<Snapshot> shown = play(transcriber, samples, block);
        ASSERT_FALSE(shown.empty()) << block << " samples a block";
        heard.push_back(shown.back().committed.toStdString());
    }
    EXPECT_NE(heard[0].find("weather"), std::string::npos) << heard[0];
    for (std::size_t i = 1; i < heard.size(); ++i)
        EXPECT_EQ(heard[i], heard[0]) << blocks[i] << " samples a block against " << blocks[0];
}

TEST_F(PocketSphinxLiveTest, MissingModelFilesFailWithTheReason)
{
    const PocketSphinxModelFiles missing{QStringLiteral("en-US"), QStringLiteral("/nonexistent/acoustic"),
                                         QStringLiteral("/nonexistent/dict"), QStringLiteral("/nonexistent/lm")};
    Result<std::unique_ptr<LiveRecognizer>> made = PocketSphinxLiveRecognizer::create(missing);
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

namespace {

// The converted tiny model in a loaded engine, its encoder failing once `broken` is set.
struct BreakableSottovox {
    class Encoder : public sottovox::AudioEncoding {
    public:
        Encoder(std::shared_ptr<sottovox::AudioEncoding> inner, std::shared_ptr<std::atomic_bool> broken)
            : m_inner(std::move(inner)), m_broken(std::move(broken))
        {
        }
        std::optional<std::int64_t> embeddingWidth() const override { return m_inner->embeddingWidth(); }
        sottovox::Result<mlrt::MultiArray, sottovox::WhisperError> encodeMelInput(const mlrt::MultiArray& features,
                                                                                  std::stop_token stop) override
        {
            if (*m_broken)
                return sottovox::WhisperError(sottovox::WhisperError::Kind::transcriptionFailed, "the encoder broke");
            return m_inner->encodeMelInput(features, stop);
        }

    private:
        std::shared_ptr<sottovox::AudioEncoding> m_inner;
        std::shared_ptr<std::atomic_bool> m_broken;
    };

    static sottovox::SottovoxConfig config()
    {
        sottovox::SottovoxConfig config;
        config.modelFolder = ConvertedTinyModel::shared().folder();
        config.verbose = false;
        config.threadCount = 2;
        return config;
    }
    // The tiny model says its phrase when it reads its whole prompt.
    static sottovox::DecodingOptions options() { return sottovox::DecodingOptions{.language = "en", .usePrefillCache = false}; }

    std::shared_ptr<std::atomic_bool> broken = std::make_shared<std::atomic_bool>(false);
    std::shared_ptr<sottovox::Sottovox> engine;

    BreakableSottovox()
    {
        sottovox::SottovoxConfig loading = config();
        loading.download = false;
        loading.load = true;
        auto made = sottovox::Sottovox::create(loading);
        if (!made)
            return;
        engine = made.value();
        engine->audioEncoder = std::make_shared<Encoder>(engine->audioEncoder, broken);
    }
};

} // namespace

TEST(SottovoxLiveTest, WordsShowTentativeThenCommittedAndCommittedNeverChange)
{
    ASSERT_EQ(ConvertedTinyModel::shared().problem(), "");
    LiveTranscriber transcriber(
        [] { return SottovoxLiveRecognizer::create(BreakableSottovox::config(), BreakableSottovox::options()); });
    const std::vector<float> samples = repeated(wavSamples(QString::fromStdString(ConvertedTinyModel::shared().speech())), 4);
    ASSERT_GT(samples.size(), 16000u * 12);

    const std::vector<Snapshot> shown = play(transcriber, samples, 4000);
    ASSERT_TRUE(transcriber.errorMessage().isEmpty()) << transcriber.errorMessage().toStdString();
    ASSERT_EQ(shown.size(), (samples.size() + 3999) / 4000 + 1);
    expectCommittedOnlyGrows(shown);
    const auto [guessed, committed] = firstSeen(shown, QStringLiteral("quick"));
    ASSERT_GE(guessed, 0);
    ASSERT_GE(committed, 0);
    EXPECT_LT(guessed, committed);
    // Committed before the recording ended: two steps agreed on it.
    EXPECT_LT(std::size_t(committed), shown.size() - 1);
    EXPECT_TRUE(shown.back().tentative.isEmpty());
}

TEST(SottovoxLiveTest, AModelFailingMidRecordingStopsLiveTextWithTheReason)
{
    ASSERT_EQ(ConvertedTinyModel::shared().problem(), "");
    BreakableSottovox model;
    ASSERT_TRUE(model.engine);
    LiveTranscriber transcriber([engine = model.engine] {
        return Result<std::unique_ptr<LiveRecognizer>>(
            std::unique_ptr<LiveRecognizer>(new SottovoxLiveRecognizer(engine, BreakableSottovox::options())));
    });
    const std::vector<float> samples = repeated(wavSamples(QString::fromStdString(ConvertedTinyModel::shared().speech())), 2);
    const QString message = failureAfterBreaking(transcriber, samples, 8000, 6, [&] { *model.broken = true; });
    EXPECT_TRUE(message.contains("the encoder broke")) << message.toStdString();
    EXPECT_FALSE(transcriber.transcript().committedText().isEmpty() && transcriber.transcript().tentativeText().isEmpty())
        << "words before the failure stay shown";
}

TEST(SottovoxLiveTest, AMissingModelFolderFailsWithItsPath)
{
    sottovox::SottovoxConfig config;
    config.modelFolder = "/nonexistent/whisper-base";
    Result<std::unique_ptr<LiveRecognizer>> made = SottovoxLiveRecognizer::create(config, {});
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.error().localizedDescription().contains("/nonexistent/whisper-base"));
}

namespace {

// The tiny Parakeet model installed under a throwaway home and speaking words, loaded; its joint fails once
// `broken` is set.
struct BreakableParakeet {
    class Joint : public mlrt::ModelFamily {
    public:
        Joint(mlrt::Model inner, std::shared_ptr<std::atomic_bool> broken) : m_inner(std::move(inner)), m_broken(std::move(broken)) {}
        mlrt::Result<mlrt::DictionaryFeatureProvider> predict(const mlrt::FeatureProvider& inputs) override
        {
            if (*m_broken)
                return mlrt::Error{mlrt::Error::Code::invalidInput, "the joint broke"};
            return m_inner.predict(inputs);
        }

    private:
        mlrt::Model m_inner;
        std::shared_ptr<std::atomic_bool> m_broken;
    };

    ThrowawayHome home{"live-parakeet"};
    QString folder;
    std::optional<marlowave::AsrModels> models;
    std::shared_ptr<std::atomic_bool> broken = std::make_shared<std::atomic_bool>(false);

    BreakableParakeet()
    {
        folder = TinyParakeetModel::install();
        if (folder.isEmpty() ||
            !TinyParakeetModel::setVocabulary(folder, {"\u2581the", "a", ".", "\u2581cat", "s", ",", "\u2581dog", "o", "\u2581run",
                                                       "!", "e", "\u2581sun", "n", "\u2026", "\u2581I", "t"}))
            return;
        auto loaded = marlowave::AsrModels::loadFolder(folder.toStdString(), marlowave::AsrModels::defaultConfiguration(),
                                                       marlowave::AsrModelVersion::v3);
        if (!loaded)
            return;
        models = loaded.value();
        models->joint = mlrt::Model::fromFamily(models->joint.modelDescription(), std::make_unique<Joint>(models->joint, broken));
    }
};

std::vector<float> parakeetSpeech()
{
    const PlatformSpeechFixture& speech = PlatformSpeechFixture::shared();
    return speech.problem().isEmpty() ? repeated(wavSamples(speech.twoSentences()), 2) : std::vector<float>{};
}

} // namespace

TEST(ParakeetLiveTest, WordsShowTentativeThenCommittedAndCommittedNeverChange)
{
    BreakableParakeet model;
    ASSERT_TRUE(model.models);
    LiveTranscriber transcriber([folder = model.folder] {
        return ParakeetLiveRecognizer::create(folder, marlowave::AsrModelVersion::v3, marlowave::AsrModels::defaultConfiguration());
    });
    const std::vector<float> samples = parakeetSpeech();
    ASSERT_GT(samples.size(), 16000u * 16);

    const std::vector<Snapshot> shown = play(transcriber, samples, 1600);
    ASSERT_TRUE(transcriber.errorMessage().isEmpty()) << transcriber.errorMessage().toStdString();
    ASSERT_EQ(shown.size(), (samples.size() + 1599) / 1600 + 1);
    expectCommittedOnlyGrows(shown);
    const auto firstWords = std::find_if(shown.begin(), shown.end(), [](const Snapshot& s) { return !s.tentative.isEmpty(); });
    ASSERT_NE(firstWords, shown.end()) << "the model said nothing";
    const QString word = firstWords->tentative.split(' ', Qt::SkipEmptyParts).first();
    const auto [guessed, committed] = firstSeen(shown, word);
    EXPECT_LT(guessed, committed);
    // Words show while the audio plays, long before its end.
    EXPECT_LT(std::size_t(guessed) * 1600, samples.size() / 2);
    EXPECT_FALSE(shown.back().committed.isEmpty());
    EXPECT_TRUE(shown.back().tentative.isEmpty());
}

TEST(ParakeetLiveTest, AModelFailingMidRecordingStopsLiveTextWithTheReason)
{
    BreakableParakeet model;
    ASSERT_TRUE(model.models);
    LiveTranscriber transcriber([models = *model.models] { return ParakeetLiveRecognizer::start(models); });
    const QString message = failureAfterBreaking(transcriber, parakeetSpeech(), 1600, 40, [&] { *model.broken = true; });
    EXPECT_TRUE(message.contains("the joint broke")) << message.toStdString();
}

TEST(ParakeetLiveTest, AMissingModelFolderFailsWithItsPath)
{
    Result<std::unique_ptr<LiveRecognizer>> made = ParakeetLiveRecognizer::create(
        QStringLiteral("/nonexistent/parakeet-v3"), marlowave::AsrModelVersion::v3, marlowave::AsrModels::defaultConfiguration());
    ASSERT_FALSE(made);
    EXPECT_TRUE(made.error().localizedDescription().contains("/nonexistent/parakeet-v3"));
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
