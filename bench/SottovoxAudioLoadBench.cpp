// Loading an hour of 44.1 kHz stereo WAV as 16 kHz mono floats: sottovox-audio-probe against ffmpeg
// doing the same conversion to /dev/null. Paired, alternating runs; reports the median time ratio
// and the probe's peak memory against the output samples plus 64 MB.
#include "BenchRuns.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sndfile.h>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int inputRate = 44100;
constexpr long minutes = 60;

// Writes the input a second at a time, so memory stays at one block however long the file is. The
// fixed seed makes the samples the same on each writing.
bool writeTestFile(const std::string& path)
{
    SF_INFO info{};
    info.samplerate = inputRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    // One second of interleaved stereo: left at even places, right at odd ones.
    std::vector<float> block(2 * 44100);
    unsigned seed = 1;
    for (long second = 0; second < minutes * 60; ++second) {
        for (long i = 0; i < 44100; ++i) {
            // Time counts from the start of the file, not of the block, so the sines run on
            // without a jump at each second.
            double t = static_cast<double>(second * 44100 + i) / inputRate;
            // Unsigned arithmetic wraps on overflow by definition, which this generator relies on.
            seed = seed * 1103515245 + 12345;
            // Fifteen bits, 0 to 32767, become a value from -0.5 to just under 0.5.
            float noise = static_cast<float>((seed >> 16) & 0x7fff) / 32768.0f - 0.5f;
            // The left channel peaks near 0.4 + 0.05 * 0.5 = 0.425, well inside full scale, so the
            // 16-bit conversion doesn't clip.
            block[2 * i] = 0.4f * static_cast<float>(std::sin(2 * M_PI * 440 * t)) + 0.05f * noise;
            block[2 * i + 1] = 0.3f * static_cast<float>(std::sin(2 * M_PI * 660 * t)) - 0.05f * noise;
        }
        // The count is in frames, so 44100 here covers all 88200 floats.
        sf_writef_float(file, block.data(), 44100);
    }
    sf_close(file);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // At least one pair runs even if the argument isn't a number, so the medians have a value to
    // work on.
    int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::filesystem::create_directories(SCRIVORA_BENCH_DATA_DIR);
    std::string input = std::string(SCRIVORA_BENCH_DATA_DIR) + "/sottovox-60min-44k-stereo.wav";
    // The file stays in the data folder, and later runs reuse it instead of generating it again.
    if (!std::filesystem::exists(input)) {
        std::printf("writing %s\n", input.c_str());
        if (!writeTestFile(input))
            return 1;
    }
    std::vector<std::string> ours{SOTTOVOX_AUDIO_PROBE, input};
    std::vector<std::string> peer{"ffmpeg", "-nostdin", "-v", "error", "-i", input, "-ar", "16000", "-ac", "1", "-f", "f32le", "-"};
    std::vector<double> ratios, ourTimes, peerTimes;
    long ourPeak = 0;
    for (int pair = 0; pair < pairs; ++pair) {
        BenchRuns::Measure a{}, b{};
        // With the default 5 pairs, ours goes first in three and ffmpeg in two.
        if (pair % 2 == 0) {
            a = BenchRuns::run(ours);
            b = BenchRuns::run(peer);
        } else {
            b = BenchRuns::run(peer);
            a = BenchRuns::run(ours);
        }
        ourTimes.push_back(a.seconds);
        peerTimes.push_back(b.seconds);
        ratios.push_back(a.seconds / b.seconds);
        // The highest peak of all runs is kept, not a median, as the memory goal is a ceiling.
        ourPeak = std::max(ourPeak, a.peakKilobytes);
        std::printf("pair %d: sottovox %.2f s (peak %ld MB), ffmpeg %.2f s, ratio %.3f\n", pair + 1, a.seconds,
                    a.peakKilobytes / 1024, b.seconds, a.seconds / b.seconds);
    }
    // 3600 s * 16000 samples * 4 bytes is 230400000 bytes, about 220 MB, which puts the limit
    // printed below near 284 MB.
    double outputMegabytes = minutes * 60.0 * 16000 * sizeof(float) / (1024 * 1024);
    std::printf("median: sottovox %.2f s, ffmpeg %.2f s, time ratio %.3f (goal <= 1.0)\n", BenchRuns::median(ourTimes),
                BenchRuns::median(peerTimes), BenchRuns::median(ratios));
    std::printf("peak memory: %ld MB against output %.0f MB + 64 MB = %.0f MB (goal: at most that)\n", ourPeak / 1024,
                outputMegabytes, outputMegabytes + 64);
    return 0;
}
