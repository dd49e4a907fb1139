// Streaming recognition's latency against its floor: for each window, the time from the arrival of the
// buffer that completes it to the update carrying its text, against the compute time of decoding the
// same window on a bare batch manager that has decoded the same windows before it (same state, same
// previous tokens). The two run in alternating order window by window, on a generated model of the
// published v3 sizes (d = 1024, 8 heads, 24 layers unless told fewer, 8192 tokens, f16), the short-context
// windows (13 s, then every 11 s) and 100 ms buffers of 16 kHz audio pushed as they would arrive.
// Prints the median and 95th percentile of latency / compute over every window but each run's first
// (goal: 95th percentile at most 1.2).
// Usage: streaming_latency_bench [threads] [windows] [runs] [encoder layers]   (defaults 4, 8, 3, 24)
#include "ParakeetModelSet.h"
#include "PublishedSizeParakeet.h"
#include "TempFolder.h"

#include <marlowave/AsrManager.h>
#include <marlowave/AsrModels.h>
#include <marlowave/streaming/StreamingAsrManager.h>


#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace marlowave;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const auto index = std::size_t(std::min<double>(double(values.size() - 1), std::ceil(fraction * double(values.size())) - 1));
    return values[index];
}

// The bare decode of the streaming manager's windows, one at a time, with the manager's own bookkeeping.
class BareWindows {
public:
    BareWindows(const AsrModels& models, const StreamingAsrConfig& config) : m_config(config)
    {
        m_manager.initialize(models);
        m_manager.resetDecoderState(AudioSource::microphone);
    }

    double decode(const std::vector<float>& audio, std::int64_t index)
    {
        const std::int64_t centre = index * m_config.chunkSamples();
        const std::int64_t start = std::max<std::int64_t>(0, centre - m_config.leftContextSamples());
        const std::int64_t end = centre + m_config.chunkSamples() + m_config.rightContextSamples();
        const std::vector<float> window(audio.begin() + start, audio.begin() + end);
        const auto began = Clock::now();
        auto decoded = m_manager.transcribeStreamingWindow(window, AudioSource::microphone, m_tokens);
        const double seconds = since(began);
        if (decoded)
            m_tokens.insert(m_tokens.end(), decoded->tokens.begin(), decoded->tokens.end());
        return seconds;
    }

private:
    StreamingAsrConfig m_config;
    AsrManager m_manager;
    std::vector<std::int64_t> m_tokens;
};

}

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int threads = argc > 1 ? std::atoi(argv[1]) : 4;
    const int windows = argc > 2 ? std::atoi(argv[2]) : 8;
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
    const int layers = argc > 4 ? std::atoi(argv[4]) : 24;

    TempFolder folder;
    const std::string path = folder.file("parakeet-v3-sized.bin");
    const std::string converted = folder.file("parakeet-tdt-0.6b-v3-coreml");
    std::printf("writing a %d-layer f16 model...\n", layers);
    if (!writePublishedSizeParakeet(path, converted, layers))
        return 1;
    mlrt::ModelConfiguration configuration = AsrModels::defaultConfiguration();
    configuration.threadCount = threads;
    auto models = AsrModels::load(converted, configuration, AsrModelVersion::v3);
    if (!models) {
        std::fprintf(stderr, "the models did not load: %s\n", models.error().description().c_str());
        return 1;
    }

    const StreamingAsrConfig config = StreamingAsrConfig::shortContext;
    const std::int64_t bufferSamples = 1600;
    const std::int64_t total = config.chunkSamples() * windows + config.rightContextSamples();
    const std::vector<float> audio = speechLike(std::size_t(total), 7);
    std::vector<double> ratios, latencies, computes;
    for (int run = 0; run < runs; ++run) {
        StreamingAsrManager manager(config);
        if (Status failed = manager.startWithModels(models.value())) {
            std::fprintf(stderr, "%s\n", failed->description().c_str());
            return 1;
        }
        StreamingUpdateStream updates = manager.transcriptionUpdates();
        BareWindows bare(models.value(), config);
        std::int64_t pushed = 0;
        for (int window = 0; window < windows; ++window) {
            const std::int64_t completes = config.chunkSamples() * (window + 1) + config.rightContextSamples();
            // The buffers before the completing one only join the buffer; they arrive ahead of it.
            while (pushed + bufferSamples < completes) {
                manager.streamAudio(AudioBuffer{AudioFormat{}, bufferSamples,
                                                std::vector<float>(audio.begin() + pushed, audio.begin() + pushed + bufferSamples)});
                pushed += bufferSamples;
            }
            const std::int64_t last = completes - pushed;
            AudioBuffer completing{AudioFormat{}, last, std::vector<float>(audio.begin() + pushed, audio.begin() + completes)};
            pushed = completes;
            double latency = 0, compute = 0;
            const auto streamed = [&] {
                const auto arrival = Clock::now();
                manager.streamAudio(std::move(completing));
                updates.next();
                latency = since(arrival);
            };
            const auto floor = [&] { compute = bare.decode(audio, window); };
            if ((run + window) % 2) {
                streamed();
                floor();
            } else {
                floor();
                streamed();
            }
            std::printf("run %d window %d: arrival to update %.3f s, window compute %.3f s, ratio %.3f%s\n", run, window, latency,
                        compute, latency / compute, window ? "" : " (warm-up, not counted)");
            // The first window of a run builds the model's graphs for whichever side goes first.
            if (window == 0)
                continue;
            latencies.push_back(latency);
            computes.push_back(compute);
            ratios.push_back(latency / compute);
        }
        manager.cancel();
    }
    std::printf("windows %zu  latency median %.3f s  compute median %.3f s\n", ratios.size(), percentile(latencies, 0.5),
                percentile(computes, 0.5));
    std::printf("latency / compute: median %.3f  95th percentile %.3f (goal <= 1.2)\n", percentile(ratios, 0.5),
                percentile(ratios, 0.95));
    return 0;
}
