/*
 * Tests live capture against a fake backend, so no sound device is needed. A test pushes buffers
 * by hand; they pass through the stream the processor opened into its sample and energy stores and
 * on to the callback. The backend keeps a record of each stream it opened, and the tests read from
 * it whether a stream was replaced, restarted or destroyed. The last tests read the same buffers
 * through LiveSampleStream, which starts and stops the processor itself.
 */
#include "FakeCaptureBackend.h"
#include "LogCapture.h"
#include "sottovox/AudioProcessor.h"
#include "sottovox/LiveSampleStream.h"

#include <gtest/gtest.h>

using namespace sottovox;

namespace {

std::vector<float> buffer(float value, std::size_t frames = 1600)
{
    return std::vector<float>(frames, value);
}

// The test holds the backend as well as the processor, so stream records can still be read after
// the processor is gone. The callback keeps a pointer to this object, which therefore must not be
// moved or copied while capturing.
struct Capture {
    std::shared_ptr<FakeCaptureBackend> backend = std::make_shared<FakeCaptureBackend>();
    std::unique_ptr<AudioProcessor> processor = std::make_unique<AudioProcessor>(backend);
    std::vector<std::size_t> delivered;

    AudioProcessing::SampleCallback callback()
    {
        return [this](const std::vector<float>& samples) { delivered.push_back(samples.size()); };
    }
};

} // namespace

TEST(Capture, StartCollectsSamplesEnergyAndCallsBack)
{
    Capture capture;
    // Starting and resuming return an optional error, so false here means success.
    ASSERT_FALSE(capture.processor->startLiveCapture(std::nullopt, capture.callback()));
    EXPECT_TRUE(capture.processor->isCapturing());
    ASSERT_EQ(capture.backend->streams.size(), 1u);
    // 1,600 frames are 0.1 s at 16 kHz.
    EXPECT_EQ(capture.backend->streams[0]->bufferFrames, 1600u);
    ASSERT_TRUE(capture.backend->push(buffer(0.01f)));
    ASSERT_TRUE(capture.backend->push(buffer(0.1f)));
    EXPECT_EQ(capture.processor->audioSamples().size(), 3200u);
    // One energy level is stored per buffer, not per sample.
    EXPECT_EQ(capture.processor->relativeEnergyLevels().size(), 2u);
    EXPECT_EQ(capture.delivered, (std::vector<std::size_t>{1600, 1600}));

    // A new start clears the stores and replaces the stream.
    ASSERT_FALSE(capture.processor->startLiveCapture(7, nullptr));
    EXPECT_TRUE(capture.backend->streams[0]->destroyed);
    EXPECT_TRUE(capture.processor->audioSamples().empty());
    EXPECT_TRUE(capture.processor->relativeEnergyLevels().empty());
    EXPECT_EQ(capture.processor->lastInputDevice(), 7u);
    capture.backend->push(buffer(0.1f));
    // Starting with a null callback drops the earlier one, so the count stays at two. Resuming
    // with null keeps it, as the next test shows.
    EXPECT_EQ(capture.delivered.size(), 2u);
}

TEST(Capture, PauseAndResumeOnTheSameDeviceKeepTheStreamAndTheStores)
{
    Capture capture;
    ASSERT_FALSE(capture.processor->startLiveCapture(3, capture.callback()));
    capture.backend->push(buffer(0.1f));
    capture.processor->pauseCapture();
    EXPECT_FALSE(capture.processor->isCapturing());
    // A paused stream takes no buffer, so this one is missing from the total below: 1,600 before
    // the pause and 1,600 after it make 3,200.
    EXPECT_FALSE(capture.backend->push(buffer(0.1f)));
    ASSERT_FALSE(capture.processor->resumeCapture(3, nullptr));
    EXPECT_EQ(capture.backend->streams.size(), 1u);
    // The second start is on the same stream, which was paused and not rebuilt.
    EXPECT_EQ(capture.backend->streams[0]->starts, 2);
    capture.backend->push(buffer(0.2f));
    EXPECT_EQ(capture.processor->audioSamples().size(), 3200u);
    EXPECT_EQ(capture.delivered.size(), 2u) << "the callback stays when resume brings none";
}

TEST(Capture, StopThenResumeOnTheSameDeviceStaysIdle)
{
    Capture capture;
    ASSERT_FALSE(capture.processor->startLiveCapture(std::nullopt, nullptr));
    capture.backend->push(buffer(0.1f));
    capture.processor->stopCapture();
    EXPECT_TRUE(capture.backend->streams[0]->destroyed);
    // Stopping destroyed the stream, and resuming on the remembered device only restarts an
    // existing one. The call reports no error, opens nothing and leaves the 1,600 stored samples
    // in place.
    ASSERT_FALSE(capture.processor->resumeCapture(std::nullopt, nullptr));
    EXPECT_FALSE(capture.processor->isCapturing());
    EXPECT_EQ(capture.backend->streams.size(), 1u);
    EXPECT_EQ(capture.processor->audioSamples().size(), 1600u);
}

TEST(Capture, ResumeOnAnotherDeviceBuildsAStreamButKeepsTheRememberedDevice)
{
    Capture capture;
    ASSERT_FALSE(capture.processor->startLiveCapture(1, nullptr));
    capture.backend->push(buffer(0.1f));
    capture.processor->pauseCapture();
    ASSERT_FALSE(capture.processor->resumeCapture(2, nullptr));
    ASSERT_EQ(capture.backend->streams.size(), 2u);
    EXPECT_EQ(capture.backend->streams[1]->device, 2u);
    EXPECT_TRUE(capture.backend->streams[0]->destroyed);
    // Only startLiveCapture() changes the remembered device; resuming on device 2 leaves it at 1.
    EXPECT_EQ(capture.processor->lastInputDevice(), 1u);
    capture.backend->push(buffer(0.1f));
    EXPECT_EQ(capture.processor->audioSamples().size(), 3200u);

    // The comparison is with the remembered device 1, not with the stream in use. Resuming on 2
    // again therefore opens a third stream, while resuming on 1 restarts that third stream, whose
    // start count becomes 2.
    ASSERT_FALSE(capture.processor->resumeCapture(2, nullptr));
    EXPECT_EQ(capture.backend->streams.size(), 3u);
    ASSERT_FALSE(capture.processor->resumeCapture(1, nullptr));
    EXPECT_EQ(capture.backend->streams.size(), 3u);
    EXPECT_EQ(capture.backend->streams[2]->starts, 2);
}

TEST(Capture, AFailedStartLeavesTheStoresClearedAndThePreviousStream)
{
    Capture capture;
    ASSERT_FALSE(capture.processor->startLiveCapture(1, nullptr));
    capture.backend->push(buffer(0.1f));
    capture.backend->failOpen = true;
    // The stores are cleared before the device is opened, but the old stream and the remembered
    // device are replaced only once opening has worked. A failed start therefore loses the samples
    // and keeps the stream.
    auto error = capture.processor->startLiveCapture(2, nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), "No capture device");
    EXPECT_TRUE(capture.processor->audioSamples().empty());
    EXPECT_FALSE(capture.backend->streams[0]->destroyed);
    EXPECT_EQ(capture.processor->lastInputDevice(), 1u);

    capture.backend->failOpen = false;
    // Here the device opens and fails only when started, and that error reaches the caller too.
    capture.backend->failStart = true;
    EXPECT_EQ(capture.processor->startLiveCapture(2, nullptr)->message(), "Device busy");
}

TEST(Capture, DestroyingTheProcessorStopsTheStream)
{
    Capture capture;
    ASSERT_FALSE(capture.processor->startLiveCapture(std::nullopt, nullptr));
    capture.processor.reset();
    EXPECT_TRUE(capture.backend->streams[0]->destroyed);
}

TEST(Capture, BuffersAtOtherRatesAreConvertedOnOneRunningResampler)
{
    Capture capture;
    capture.backend->format = CaptureFormat{48000, 2};
    ASSERT_FALSE(capture.processor->startLiveCapture(std::nullopt, nullptr));
    std::vector<float> stereo;
    std::size_t total = 0;
    // Twenty blocks of 4,800 frames at 48 kHz make 2 s. The frame counter runs on across blocks,
    // so the input is one unbroken sine and a resampler restarted per buffer would show up as
    // errors at the joins.
    for (int block = 0; block < 20; ++block) {
        stereo.clear();
        for (int i = 0; i < 4800; ++i, ++total) {
            float value = 0.5f * static_cast<float>(std::sin(2 * M_PI * 250 * static_cast<double>(total) / 48000));
            stereo.push_back(value);
            // A constant -1 in the second channel would shift the result far from the sine if it
            // were mixed in.
            stereo.push_back(-1.0f);
        }
        capture.backend->push(stereo);
    }
    auto samples = capture.processor->audioSamples();
    // 2 s at 48 kHz is 32,000 samples at 16 kHz, less what the filter still holds.
    EXPECT_GT(samples.size(), 31500u);
    EXPECT_LE(samples.size(), 32000u);
    // The first channel only, resampled without seams: a clean sine once the filter has settled.
    float worst = 0;
    for (std::size_t i = 1000; i < samples.size(); ++i) {
        double t = static_cast<double>(i) / 16000;
        worst = std::max(worst, std::fabs(samples[i] - 0.5f * static_cast<float>(std::sin(2 * M_PI * 250 * t))));
    }
    EXPECT_LT(worst, 0.01f);
}

TEST(Capture, PermissionMeansAStreamOpens)
{
    Capture capture;
    EXPECT_TRUE(capture.processor->requestRecordPermission());
    // Permission is judged by trying to open a stream, so a backend that cannot open counts as a
    // denial and logs one error.
    capture.backend->failOpen = true;
    LogCapture log(Logging::LogLevel::error);
    EXPECT_FALSE(capture.processor->requestRecordPermission());
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Microphone access denied"});
    // Listing the devices does not need a stream, so it still works while opening fails.
    capture.backend->devices = {{5, "Built-in Microphone"}};
    EXPECT_EQ(capture.processor->listInputDevices(), (std::vector<AudioDevice>{{5, "Built-in Microphone"}}));
}

TEST(LiveSampleStream, DeliversEveryBufferAndStopsCaptureWhenItEnds)
{
    auto backend = std::make_shared<FakeCaptureBackend>();
    auto processor = std::make_shared<AudioProcessor>(backend);
    auto stream = LiveSampleStream::make(processor, std::nullopt);
    // Both buffers arrive before the first next() call, so the stream has to queue them. Each
    // comes back with its own size, 1,600 and then 800, and is not merged with the other.
    backend->push(buffer(0.1f));
    backend->push(buffer(0.2f, 800));
    auto first = stream->next();
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(first.value());
    EXPECT_EQ(first.value()->size(), 1600u);
    EXPECT_EQ(stream->next().value()->size(), 800u);

    stream->finish();
    EXPECT_TRUE(backend->streams[0]->destroyed);
    EXPECT_FALSE(processor->isCapturing());
    // The end is a successful result with no buffer in it, which tells it apart from a failure.
    auto end = stream->next();
    ASSERT_TRUE(end.ok());
    EXPECT_FALSE(end.value());

    auto dropped = LiveSampleStream::make(processor, std::nullopt);
    // Dropping the stream without finish() has to stop the capture as well. It is the second
    // stream this backend opened, hence index 1.
    dropped.reset();
    EXPECT_TRUE(backend->streams[1]->destroyed);
}

TEST(LiveSampleStream, AFailedStartEndsTheStreamWithTheError)
{
    auto backend = std::make_shared<FakeCaptureBackend>();
    backend->failOpen = true;
    auto processor = std::make_shared<AudioProcessor>(backend);
    auto stream = LiveSampleStream::make(processor, 4);
    auto next = stream->next();
    ASSERT_FALSE(next.ok());
    EXPECT_EQ(next.error().message(), "No capture device");
    // The error is handed out once; after it the stream reports a normal end.
    EXPECT_FALSE(stream->next().value());
}
