#include "capture/LiveAudioQueue.h"
#include "capture/LiveTranscriber.h"
#include "capture/LiveTranscript.h"
#include "capture/LiveTrackMix.h"
#include "capture/LocalAgreement.h"
#include "capture/RecordingTimeline.h"

#include "HangCeiling.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <mutex>
#include <optional>

namespace {

// Words from "text@start-end text@start-end ...".
std::vector<LiveWord> words(const QString& spec)
{
    std::vector<LiveWord> out;
    for (const QString& item : spec.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = item.split(QLatin1Char('@'));
        const QStringList times = parts.value(1).split(QLatin1Char('-'));
        out.push_back({QLatin1Char(' ') + parts[0], times.value(0).toDouble(), times.value(1).toDouble()});
    }
    return out;
}

QString text(const std::vector<LiveWord>& list)
{
    return LiveTranscript::text(list);
}

LiveBlock block(double seconds, qint64 captureUs)
{
    return LiveBlock{std::vector<float>(std::size_t(seconds * 16000), 0.0f), 1, 16000, captureUs};
}

} // namespace

TEST(LocalAgreementTest, CommitsWhatTwoHypothesesInARowAgreeOn)
{
    struct Step {
        const char* hypothesis;
        const char* committed;
        const char* tentative;
    };
    // Case and punctuation aside; a later hypothesis may repeat committed words, by time or by text.
    const Step steps[] = {
        {"the@0-0.3 quick@0.3-0.6", "", "the quick"},
        {"The@0-0.3 quick@0.3-0.6 brown@0.6-0.9", "The quick", "brown"},
        {"the@0-0.3 quick@0.3-0.6 brawn@0.6-0.9 fox@0.9-1.2", "", "brawn fox"},
        {"quick@0.6-0.7 brawn@0.7-0.9 fox.@0.9-1.2 jumps@1.3-1.6", "brawn fox.", "jumps"},
        {"jumps@1.3-1.6 over@1.6-1.9", "jumps", "over"},
    };
    LocalAgreement agreement;
    for (const Step& step : steps) {
        EXPECT_EQ(text(agreement.agree(words(QString::fromLatin1(step.hypothesis)))), QLatin1String(step.committed))
            << step.hypothesis;
        EXPECT_EQ(text(agreement.tentative()), QLatin1String(step.tentative)) << step.hypothesis;
    }
    EXPECT_FALSE(agreement.atSentenceEnd());
    EXPECT_DOUBLE_EQ(agreement.committedEnd(), 1.6);
    EXPECT_EQ(text(agreement.flush()), QStringLiteral("over"));
    EXPECT_TRUE(agreement.tentative().empty());
}

TEST(LocalAgreementTest, KnowsWhenTheCommittedTextEndsASentence)
{
    for (const char* last : {"fox.", "fox?", "fox!"}) {
        LocalAgreement agreement;
        const QString hypothesis = QStringLiteral("the@0-1 %1@1-2").arg(QLatin1String(last));
        agreement.agree(words(hypothesis));
        agreement.agree(words(hypothesis));
        EXPECT_TRUE(agreement.atSentenceEnd()) << last;
    }
}

TEST(LiveTranscriptTest, CommittedWordsOnlyGrowAndTentativeOnesAreReplaced)
{
    LiveTranscript transcript;
    transcript.apply({words("hello@0-1"), words("wor@1-2")});
    transcript.apply({words("world@1-2"), words("how@2-3 are@3-4")});
    transcript.apply({{}, words("how@2-3")});
    EXPECT_EQ(transcript.committedText(), QStringLiteral("hello world"));
    EXPECT_EQ(transcript.tentativeText(), QStringLiteral("how"));
}

TEST(LiveAudioQueueTest, AFullQueueDropsItsOldestBlocksAndCountsThem)
{
    LiveAudioQueue queue(2.0);
    for (int i = 0; i < 5; ++i)
        queue.push(block(1.0, i));
    double dropped = 0;
    const std::vector<LiveBlock> taken = queue.takeAll(dropped);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken.front().captureUs, 3);
    EXPECT_DOUBLE_EQ(dropped, 3.0);
    queue.push(block(0.5, 9));
    queue.close();
    queue.push(block(0.5, 10));
    EXPECT_EQ(queue.takeAll(dropped).size(), 1u);
    EXPECT_TRUE(queue.takeAll(dropped).empty());
}

TEST(LiveAudioQueueTest, TracksSideBySideCountTheirDroppedTimeOnce)
{
    LiveAudioQueue queue(2.0);
    for (int i = 0; i < 3; ++i)
        for (int track : {0, 1})
            queue.push(LiveBlock{std::vector<float>(16000, 0.0f), 1, 16000, i, track});
    double dropped = 0;
    EXPECT_EQ(queue.takeAll(dropped).size(), 2u);
    // Four blocks went, two seconds of each track: the recording lost two seconds, not four.
    EXPECT_DOUBLE_EQ(dropped, 2.0);
}

TEST(LiveTrackMixTest, TracksAreAveragedAndAQuietTrackHoldsNothingBackForLong)
{
    constexpr int rate = 16000;
    const auto wait = std::size_t(LiveTrackMix::waitSeconds * rate);
    struct Case {
        const char* name;
        std::size_t application;
        std::size_t microphone; // 0: the recording has no microphone track
        std::size_t taken;
        float first; // the first mixed sample: the application's 0.4 and the microphone's 0.2
    };
    const Case cases[] = {
        {"one track passes at once", 1000, 0, 1000, 0.4f},
        {"two tracks as far as both came", 1000, 600, 600, 0.3f},
        {"a track just ahead waits", wait + 400, 400, 400, 0.3f},
        {"a track far ahead goes on alone", 3 * wait, 100, 2 * wait, 0.3f},
        {"a silent microphone", 3 * wait, 1, 2 * wait, 0.3f},
    };
    for (const Case& c : cases) {
        LiveTrackMix mix;
        mix.add(0, 0, std::vector<float>(c.application, 0.4f));
        if (c.microphone > 0)
            mix.add(1, 0, std::vector<float>(c.microphone, 0.2f));
        const std::vector<float> taken = mix.take();
        ASSERT_EQ(taken.size(), c.taken) << c.name;
        EXPECT_FLOAT_EQ(taken.front(), c.first) << c.name;
        if (c.microphone > 0 && c.microphone < c.taken) {
            EXPECT_FLOAT_EQ(taken.back(), 0.2f) << c.name << ": the missing microphone is silence";
        }
        // What waits comes out at the end, the short track silent.
        EXPECT_EQ(mix.drain().size(), std::max(c.application, c.microphone) - c.taken) << c.name;
        EXPECT_TRUE(mix.drain().empty()) << c.name;
    }
}

// Each track's samples are heard where they were captured, however late they arrive.
TEST(LiveTrackMixTest, EachTrackIsHeardAtItsCaptureTime)
{
    constexpr int rate = 16000;
    struct Delivery {
        int track; // 0: the application, 1: the microphone
        double at;
        double seconds;
        float value;
    };
    struct Heard {
        double at; // in the mix as handed on
        float value;
    };
    struct Case {
        const char* name;
        std::vector<std::vector<Delivery>> batches; // each added, then taken; what is left is drained
        std::vector<Heard> heard;
        double seconds;
    };
    const Case cases[] = {
        {"a microphone that arrives late",
         {{{0, 0, 0.1, 0.4f}, {1, 0, 0.1, 0.2f}},
          {{0, 0.1, 0.9, 0.4f}},
          {{1, 0.1, 0.4, 0.8f}, {1, 0.5, 0.5, 0.6f}, {0, 1.0, 0.2, 0.4f}}},
         // What came after the application went on alone is dropped; the rest lands where it was captured.
         {{0.05, 0.3f}, {0.3, 0.2f}, {0.75, 0.5f}, {1.1, 0.2f}},
         1.2},
        {"a microphone that starts late",
         {{{0, 0, 2.0, 0.4f}, {1, 1.5, 0.5, 0.2f}}},
         {{0.05, 0.2f}, {1.0, 0.2f}, {1.75, 0.3f}},
         2.0},
        {"a gap in the microphone is silence",
         {{{0, 0, 2.0, 0.4f}, {1, 0, 0.5, 0.2f}, {1, 1.0, 1.0, 0.2f}}},
         {{0.25, 0.3f}, {0.75, 0.2f}, {1.5, 0.3f}},
         2.0},
        {"a pause of both tracks is left out",
         {{{0, 0, 1.0, 0.4f}, {1, 0, 1.0, 0.2f}},
          {{0, 5.0, 0.5, 0.4f}, {1, 5.0, 0.5, 0.2f}}},
         {{0.5, 0.3f}, {1.25, 0.3f}},
         1.5},
    };
    for (const Case& c : cases) {
        LiveTrackMix mix;
        std::vector<float> heard;
        const qint64 startUs = 5'000'000;
        for (const std::vector<Delivery>& batch : c.batches) {
            for (const Delivery& d : batch)
                mix.add(d.track, startUs + qint64(d.at * 1e6), std::vector<float>(std::size_t(d.seconds * rate), d.value));
            const std::vector<float> taken = mix.take();
            heard.insert(heard.end(), taken.begin(), taken.end());
        }
        const std::vector<float> rest = mix.drain();
        heard.insert(heard.end(), rest.begin(), rest.end());
        EXPECT_EQ(heard.size(), std::size_t(c.seconds * rate)) << c.name;
        if (heard.size() != std::size_t(c.seconds * rate))
            continue;
        for (const Heard& h : c.heard)
            EXPECT_FLOAT_EQ(heard[std::size_t(h.at * rate)], h.value) << c.name << " at " << h.at << " s";
    }
}

TEST(LiveTranscriberTest, ABacklogIsCutAtItsQuietestMoment)
{
    std::vector<float> audio(16000 * 4);
    for (std::size_t i = 0; i < audio.size(); ++i)
        audio[i] = 0.5f * float(std::sin(double(i) * 0.1));
    const std::size_t pause = 16000 * 2 + 3200;
    std::fill(audio.begin() + std::ptrdiff_t(pause), audio.begin() + std::ptrdiff_t(pause + 640), 0.0f);
    const std::size_t cut = LiveTranscriber::quietestPoint(audio, 16000, 16000 * 3);
    EXPECT_GE(cut + 320, pause);
    EXPECT_LE(cut, pause + 320);
}

namespace {

// Stands in for a recogniser: it notes what it is given and, on a machine too busy to keep up, its first
// decoding lasts until the test lets it end, so the backlog grows meanwhile.
class NotingRecognizer : public LiveRecognizer {
public:
    struct Notes {
        std::mutex mutex;
        double heard = 0;
        double skipped = 0;
        int finishes = 0;
        bool failNext = false;
        std::optional<std::shared_future<void>> firstDecodingEnds;
        std::promise<void> decoding;
    };
    explicit NotingRecognizer(std::shared_ptr<Notes> notes) : m_notes(std::move(notes)) {}

    Result<LiveUpdate> accept(std::span<const float> samples) override
    {
        if (m_notes->firstDecodingEnds && !m_decodedOnce) {
            m_decodedOnce = true;
            m_notes->decoding.set_value();
            m_notes->firstDecodingEnds->wait();
        }
        std::lock_guard lock(m_notes->mutex);
        if (m_notes->failNext)
            return AppError{QStringLiteral("Test"), 1, QStringLiteral("The model stopped answering."), {}};
        m_notes->heard += double(samples.size()) / sampleRate;
        return LiveUpdate{{}, {LiveWord{QStringLiteral(" hm"), 0, 0}}};
    }
    Result<LiveUpdate> finish() override
    {
        std::lock_guard lock(m_notes->mutex);
        ++m_notes->finishes;
        return LiveUpdate{{LiveWord{QStringLiteral(" word"), 0, 0}}, {}};
    }
    void skip(double seconds) override
    {
        std::lock_guard lock(m_notes->mutex);
        m_notes->skipped += seconds;
    }

private:
    std::shared_ptr<Notes> m_notes;
    bool m_decodedOnce = false;
};

double secondsSince(qint64 steadyUs)
{
    return double(RecordingTimeline::steadyNowUs() - steadyUs) / 1e6;
}

bool waitFor(QObject* sender, const char* signal)
{
    QSignalSpy spy(sender, signal);
    return spy.wait(hangCeilingMs);
}

} // namespace

TEST(LiveTranscriberTest, FarBehindItSkipsAheadAndSaysHowFar)
{
    auto notes = std::make_shared<NotingRecognizer::Notes>();
    std::promise<void> go;
    notes->firstDecodingEnds = go.get_future().share();
    LiveTranscriber transcriber([notes]() -> Result<std::unique_ptr<LiveRecognizer>> {
        return std::unique_ptr<LiveRecognizer>(new NotingRecognizer(notes));
    });
    // Twenty seconds of sound, captured from twenty seconds ago on: the first is being decoded while the
    // other nineteen wait.
    const qint64 start = RecordingTimeline::steadyNowUs() - 20'000'000;
    const auto second = [&](int at) { transcriber.push(QVector<float>(48000 * 2, 0.1f), 2, 48000, start + qint64(at) * 1'000'000); };
    second(0);
    notes->decoding.get_future().wait();
    for (int at = 1; at < 20; ++at)
        second(at);
    go.set_value();
    transcriber.finish();
    ASSERT_TRUE(waitFor(&transcriber, SIGNAL(ended())));
    std::lock_guard lock(notes->mutex);
    // Cut in the three seconds before the backlog's last two; the resampler still holds its filter's few ms.
    EXPECT_GE(notes->skipped, 13.9);
    EXPECT_LE(notes->skipped, 17.0);
    EXPECT_NEAR(notes->heard + notes->skipped, 20.0, 0.05); // the resampler's filter holds back a few ms
    EXPECT_EQ(notes->finishes, 2); // at the skip and at the end
    EXPECT_EQ(transcriber.transcript().committedText(), QStringLiteral("word word"));
    // The first second ended 19 s before the backlog was let through and was decoded after: the text lagged
    // it by at least that, and by no more than the time since.
    EXPECT_GE(transcriber.maxBehindSeconds(), 19.0);
    EXPECT_LE(transcriber.maxBehindSeconds(), secondsSince(start + 1'000'000));
    EXPECT_TRUE(transcriber.errorMessage().isEmpty());
}

// A reader that keeps up reports no more lag than passed between the sound's end and its text showing.
TEST(LiveTranscriberTest, KeepingUpItReportsNoMoreLagThanPassed)
{
    auto notes = std::make_shared<NotingRecognizer::Notes>();
    LiveTranscriber transcriber([notes]() -> Result<std::unique_ptr<LiveRecognizer>> {
        return std::unique_ptr<LiveRecognizer>(new NotingRecognizer(notes));
    });
    // Five seconds of sound that ended just now: a lag counted from where it started would be five seconds.
    const qint64 ended = RecordingTimeline::steadyNowUs();
    QSignalSpy changes(&transcriber, &LiveTranscriber::changed);
    transcriber.push(QVector<float>(48000 * 2 * 5, 0.1f), 2, 48000, ended - 5'000'000);
    ASSERT_TRUE(changes.wait(hangCeilingMs));
    const double passed = secondsSince(ended);
    EXPECT_GE(transcriber.behindSeconds(), 0.0);
    EXPECT_LE(transcriber.behindSeconds(), passed);
    EXPECT_LE(transcriber.maxBehindSeconds(), passed);
}

// A model that takes long to load is not a decoder that cannot keep up: what was said meanwhile is heard.
TEST(LiveTranscriberTest, TheBacklogOfASlowModelLoadIsHeardWhole)
{
    auto notes = std::make_shared<NotingRecognizer::Notes>();
    std::promise<void> go;
    std::shared_future<void> loaded = go.get_future().share();
    LiveTranscriber transcriber([notes, loaded]() -> Result<std::unique_ptr<LiveRecognizer>> {
        loaded.wait();
        return std::unique_ptr<LiveRecognizer>(new NotingRecognizer(notes));
    });
    const qint64 start = RecordingTimeline::steadyNowUs() - 12'000'000;
    for (int at = 0; at < 12; ++at)
        transcriber.push(QVector<float>(48000 * 2, 0.1f), 2, 48000, start + qint64(at) * 1'000'000);
    go.set_value();
    transcriber.finish();
    ASSERT_TRUE(waitFor(&transcriber, SIGNAL(ended())));
    std::lock_guard lock(notes->mutex);
    EXPECT_EQ(notes->skipped, 0.0);
    EXPECT_NEAR(notes->heard, 12.0, 0.05); // the resampler's filter holds back a few ms
    EXPECT_EQ(notes->finishes, 1);
}

TEST(LiveTranscriberTest, ARecogniserThatFailsStopsLiveTextWithItsReason)
{
    struct Case {
        const char* name;
        bool failToLoad;
    };
    for (const Case c : {Case{"load", true}, Case{"decode", false}}) {
        auto notes = std::make_shared<NotingRecognizer::Notes>();
        notes->failNext = !c.failToLoad;
        LiveTranscriber transcriber([notes, c]() -> Result<std::unique_ptr<LiveRecognizer>> {
            if (c.failToLoad)
                return AppError{QStringLiteral("Test"), 2, QStringLiteral("The model file is gone."), {}};
            return std::unique_ptr<LiveRecognizer>(new NotingRecognizer(notes));
        });
        QSignalSpy failed(&transcriber, SIGNAL(failed()));
        transcriber.push(QVector<float>(1600, 0.1f), 1, 16000, RecordingTimeline::steadyNowUs());
        ASSERT_TRUE(failed.wait(hangCeilingMs)) << c.name;
        EXPECT_EQ(transcriber.errorMessage(), QLatin1String(c.failToLoad ? "The model file is gone."
                                                                         : "The model stopped answering."))
            << c.name;
        // The recording's blocks still go in and return at once.
        transcriber.push(QVector<float>(1600, 0.1f), 1, 16000, RecordingTimeline::steadyNowUs());
    }
}
