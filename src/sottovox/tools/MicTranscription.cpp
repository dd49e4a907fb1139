/*
 * Lists input devices, tests whether the default one opens, and transcribes live from a microphone
 * until a deadline or Ctrl+C. For a transcription, a processor that substitutes the chosen device
 * feeds the stream transcriber, which reports each change of state to a printing callback.
 * Meanwhile a helper thread watches the clock and the interrupt flag and asks the transcriber to
 * stop. Transcript lines go to standard output, notices and errors to standard error.
 */
#include "MicTranscription.h"

#include "sottovox/AudioProcessor.h"
#include "sottovox/AudioStreamTranscriber.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

using namespace sottovox;

namespace MicTranscription {

namespace {

// Set by the SIGINT handler and polled by Stopper's thread. Nothing clears it, so one interrupt
// also ends any later transcription in the same process.
std::atomic_bool interrupted{false};

// The stream transcriber always asks for the default input; this records from the chosen device instead
// and counts what arrives, so the tool can say how much audio it heard.
class ChosenDeviceProcessor : public AudioProcessor {
public:
    explicit ChosenDeviceProcessor(std::optional<std::uint32_t> device) : m_device(device) {}

    std::optional<WhisperError> startLiveCapture(std::optional<std::uint32_t> inputDevice,
                                                 SampleCallback callback) override
    {
        // A device named by the caller wins; otherwise the chosen one is used, and with neither
        // the base class is asked for the default input.
        return AudioProcessor::startLiveCapture(inputDevice ? inputDevice : m_device,
                                                [this, callback](const std::vector<float>& samples) {
                                                    // Counted before the callback is tested, so the
                                                    // total covers samples that nobody consumes. The
                                                    // count is atomic because it may be raised on a
                                                    // different thread from the one that reads it.
                                                    m_captured += samples.size();
                                                    if (callback)
                                                        callback(samples);
                                                });
    }

    // At 16 kHz, 40000 captured samples give 2.5 seconds.
    double capturedSeconds() const { return double(m_captured.load()) / sampleRate; }

private:
    std::optional<std::uint32_t> m_device;
    std::atomic<std::size_t> m_captured{0};
};

std::string segmentText(const std::vector<TranscriptionSegment>& segments)
{
    std::string text;
    for (const TranscriptionSegment& segment : segments)
        text += segment.text;
    return text;
}

void printChanges(const AudioStreamTranscriber::State& before, const AudioStreamTranscriber::State& after)
{
    // Confirmed segments are taken to be only ever appended: with 2 before and 4 after, those at
    // index 2 and 3 are printed, and earlier ones are not looked at again.
    for (std::size_t i = before.confirmedSegments.size(); i < after.confirmedSegments.size(); ++i) {
        const TranscriptionSegment& segment = after.confirmedSegments[i];
        std::printf("confirmed\t%.2f\t%.2f\t%s\n", segment.start, segment.end, segment.text.c_str());
    }
    // The unconfirmed tail can be rewritten at each step, so it is printed whole, but only when it
    // has changed and is not empty.
    if (after.unconfirmedSegments != before.unconfirmedSegments && !after.unconfirmedSegments.empty())
        std::printf("unconfirmed\t%s\n", segmentText(after.unconfirmedSegments).c_str());
    // Without the flush, output sent to a pipe or file would sit in the buffer instead of
    // appearing live.
    std::fflush(stdout);
}

// The name must match exactly, and the first of several devices with the same name is taken.
std::optional<std::uint32_t> deviceNamed(AudioProcessor& processor, const std::string& name)
{
    for (const AudioDevice& device : processor.listInputDevices())
        if (device.name == name)
            return device.id;
    return std::nullopt;
}

// Ends the transcription at the deadline or on an interrupt; says whether it was the one to end it.
class Stopper {
public:
    Stopper(AudioStreamTranscriber& transcriber, std::optional<double> seconds)
        : m_thread([this, &transcriber, seconds] { run(transcriber, seconds); })
    {
    }
    ~Stopper()
    {
        {
            // Setting the flag under the mutex keeps the thread from testing it and then going to
            // sleep just as the wake-up is sent.
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    bool stopped() const { return m_stopped; }

private:
    void run(AudioStreamTranscriber& transcriber, std::optional<double> seconds)
    {
        // The clock starts when the Stopper is built, so the time needed to open the device counts
        // towards the limit. Without a limit the deadline is meaningless, and the loop below does
        // not look at it.
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(seconds.value_or(0)));
        std::unique_lock lock(m_mutex);
        // The signal handler only sets a flag and does not notify the condition variable, so the
        // wait is cut into 50 ms steps to notice an interrupt.
        while (!m_finished && !interrupted && (!seconds || std::chrono::steady_clock::now() < deadline))
            m_wake.wait_for(lock, std::chrono::milliseconds(50));
        // Repeated, since a stop that comes before the transcriber has started recording is overridden by its start.
        while (!m_finished) {
            // Set before the stop request, so that once the transcriber returns because of it,
            // stopped() already reads true.
            m_stopped = true;
            transcriber.stopLiveTranscription();
            m_wake.wait_for(lock, std::chrono::milliseconds(100));
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_finished = false;
    std::atomic_bool m_stopped{false};
    // Declared last, because the thread starts in the constructor and uses the members above at
    // once.
    std::thread m_thread;
};

} // namespace

int listDevices()
{
    Logging::shared().setLogLevel(Logging::LogLevel::error);
    AudioProcessor processor;
    const std::vector<AudioDevice> devices = processor.listInputDevices();
    if (devices.empty()) {
        std::cerr << "No input devices found.\n";
        return 1;
    }
    for (const AudioDevice& device : devices)
        std::cout << device.id << "\t" << device.name << "\n";
    return 0;
}

// The package's permission check can only say that access was denied; opening a stream says why not,
// such as a sound server that is not running.
std::optional<std::string> inputProblem()
{
    AudioProcessor processor;
    // Opens the default input with no callback purely as a test, and closes it again on success.
    if (const std::optional<WhisperError> failed = processor.startLiveCapture(std::nullopt, nullptr))
        return failed->message();
    processor.stopCapture();
    return std::nullopt;
}

int transcribe(const std::shared_ptr<Sottovox>& engine, const Request& request)
{
    // Makes sure errors are logged, but leaves a more talkative level as it is.
    if (!Logging::admits(Logging::LogLevel::error))
        Logging::shared().setLogLevel(Logging::LogLevel::error);
    std::optional<std::uint32_t> device;
    if (request.device) {
        AudioProcessor lister;
        if (!(device = deviceNamed(lister, *request.device))) {
            std::cerr << "No input device is named \"" << *request.device << "\"; --list-devices shows them.\n";
            return 1;
        }
    }
    auto processor = std::make_shared<ChosenDeviceProcessor>(device);
    AudioStreamTranscriber transcriber(
        {engine->featureExtractor, engine->audioEncoder, engine->textDecoder, engine->segmentSeeker, engine->tokenizer()},
        processor, request.options, 2, 0.3f, 60, true, printChanges);
    // Replaces the default action, which would end the process before the recording is closed and
    // the summary printed.
    std::signal(SIGINT, [](int) { interrupted = true; });
    std::cerr << "Listening to " << request.device.value_or("the default input");
    if (request.seconds)
        std::cerr << " for " << *request.seconds << " s\n";
    else
        std::cerr << " until interrupted\n";
    std::optional<WhisperError> failed;
    bool stopped = false;
    {
        // The block limits the stopper's life: its verdict is read first, then its destructor
        // joins the thread, so no stop request from that thread can overlap the final one below.
        Stopper stopper(transcriber, request.seconds);
        failed = transcriber.startLiveTranscription();
        stopped = stopper.stopped();
    }
    transcriber.stopLiveTranscription();
    if (failed) {
        std::cerr << "Cannot record from the microphone: " << failed->message() << "\n";
        return 1;
    }
    std::printf("Recorded %.1f s of audio.\n", processor->capturedSeconds());
    // A stream that ends by itself counts as a failure, even though audio was recorded.
    if (!stopped) {
        std::cerr << "Live transcription ended before it was stopped.\n";
        return 1;
    }
    return 0;
}

} // namespace MicTranscription
