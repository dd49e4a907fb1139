// Converting an hour of 48 kHz 4-channel audio to 16 kHz mono floats: marlowave's converter against
// ffmpeg doing the same conversion, both writing to /dev/null. Paired, alternating runs; reports the
// median time ratio (goal at most 1.0).
#include "BenchRuns.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sndfile.h>
#include <string>
#include <vector>

namespace {

constexpr int inputRate = 48000;
constexpr int channels = 4;
constexpr long minutes = 60;

// Writes one second at a time, so memory holds 192,000 floats, not the whole hour. The file takes
// about 1.4 GB (172,800,000 frames of 8 bytes), within the 4 GB a WAV can describe.
bool writeTestFile(const std::string& path)
{
    SF_INFO info{};
    info.samplerate = inputRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    std::vector<float> block(static_cast<size_t>(channels * inputRate));
    // A fixed seed makes the file the same on every machine that writes it.
    unsigned seed = 1;
    for (long second = 0; second < minutes * 60; ++second) {
        for (long i = 0; i < inputRate; ++i) {
            const double t = static_cast<double>(second * inputRate + i) / inputRate;
            seed = seed * 1103515245 + 12345;
            // Fifteen bits of the generator give 0 to 32767, so the noise lies from -0.5 to just
            // under 0.5. Tone and noise together peak near 0.225, far from clipping.
            const float noise = static_cast<float>((seed >> 16) & 0x7fff) / 32768.0f - 0.5f;
            // The channels carry 220, 440, 660 and 880 Hz with the same noise in each.
            for (int c = 0; c < channels; ++c)
                block[static_cast<size_t>(channels * i + c)] =
                    0.2f * static_cast<float>(std::sin(2 * M_PI * (220 * (c + 1)) * t)) + 0.05f * noise;
        }
        sf_writef_float(file, block.data(), inputRate);
    }
    sf_close(file);
    return true;
}

}

int main(int argc, char** argv)
{
    const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::filesystem::create_directories(SCRIVORA_BENCH_DATA_DIR);
    const std::string input = std::string(SCRIVORA_BENCH_DATA_DIR) + "/marlowave-60min-48k-4ch.wav";
    // An existing file is reused by name alone; delete it after changing the rate, channels,
    // length or signal.
    if (!std::filesystem::exists(input)) {
        std::printf("writing %s\n", input.c_str());
        if (!writeTestFile(input))
            return 1;
    }
    const BenchRuns::Command ours{MARLOWAVE_CONVERT_PROBE, input};
    const BenchRuns::Command peer{"ffmpeg", "-nostdin", "-v", "error", "-i", input, "-ac", "1", "-ar", "16000", "-f", "f32le", "-"};
    const auto result = BenchRuns::pairs(ours, peer, pairs, "marlowave", "ffmpeg");
    std::printf("median: marlowave %.2f s, ffmpeg %.2f s, time ratio %.3f (goal <= 1.0)\n", result.oursMedian,
                result.peerMedian, result.ratioMedian);
    return 0;
}
