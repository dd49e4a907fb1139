#include "HangCeiling.h"
#include "RecorderFixture.h"

#include "capture/AppAudioRecordingVM.h"
#include "capture/AudioRecordingVM.h"

#include <QTest>

#include <functional>

namespace {

using RecordingTailTest = RecorderFixture;

// One recorder as the test drives it: the track the large-block source is recorded on, and the blocks of that
// track it has written so far.
struct Recording {
    std::function<bool()> start;
    std::function<void()> stop;
    std::function<bool()> finished;
    std::function<QString()> path;
    int track = 0;
    int blocks = 0;
};

} // namespace

// A source with a fixed latency of its own hands out 2 s at a time. Stopped half-way between two blocks, the
// recording still holds the sound up to the stop: the file ends with the last word, not with silence.
// The meeting recorder records through the application recorder.
TEST_F(RecordingTailTest, TheFileHoldsTheSoundUpToTheStopFromASourceWithLargeBlocks)
{
    addToneSources();
    const ToneInputs inputs;
    auto player = playTone("ToneMaker");
    const std::optional<AppItem> app = waitForApp("ToneMaker");
    ASSERT_TRUE(app);
    AudioRecordingVM microphone(*m_settings, m_clock, inputs);
    AppAudioRecordingState state;
    AppAudioRecordingVM application(*m_settings, state, m_clock, inputs);
    Recording byMicrophone{[&] { microphone.startMicRecording(); return microphone.isRecording(); },
                           [&] { microphone.stopMicRecording(); }, [&] { return microphone.hasStopped(); },
                           [&] { return microphone.audioPath(); }};
    Recording byApplication{[&] { application.startAppAudioRecording(); return state.isRecording(); },
                            [&] { application.stopAppAudioRecording(); }, [&] { return state.hasStopped(); },
                            [&] { return application.recordedFilePath(); }, 1};
    microphone.selectMic("scrivora_sine");
    microphone.onRecorded = [&](const QVector<float>&, int, int, qint64) { ++byMicrophone.blocks; };
    application.setSelectedApp(app);
    application.setUseMic(true);
    application.setSelectedMicID("scrivora_sine");
    application.onRecorded = [&](int track, const QVector<float>&, int, int, qint64) { byApplication.blocks += track; };
    for (const auto& [name, recording] : {std::pair<const char*, Recording*>{"microphone", &byMicrophone},
                                          std::pair<const char*, Recording*>{"application", &byApplication}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(recording->start());
        // The first block comes at once; from the second the source hands them out every 2 s.
        ASSERT_TRUE(QTest::qWaitFor([&] { return recording->blocks >= 2; }, hangCeilingMs));
        capture(1000);
        recording->stop();
        ASSERT_TRUE(QTest::qWaitFor(recording->finished, hangCeilingMs));
        const QList<float> samples = MediaProbe::samples(recording->path(), recording->track);
        const QList<MediaProbe::Run> runs = MediaProbe::soundRuns(samples);
        ASSERT_FALSE(runs.isEmpty());
        // 50 ms: the encoder's last two frames, which may fade out when decoded.
        EXPECT_GE(runs.last().end, samples.size() / 44100.0 - 0.05) << "the file ends with silence";
        EXPECT_GE(runs.last().end - runs.last().start, 1.0) << "the second before the stop is not all tone";
    }
}
