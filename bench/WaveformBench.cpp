// The waveform peaks of a three-hour file, made once per job, at 1 and 4 threads: a 48 kHz stereo WAV (a
// video's soundtrack as it is kept), read in place by the audio reader, and a 128 kbit/s MP3 (a podcast),
// decoded by ffmpeg in stretches side by side. The files are made once with ffmpeg into the folder given and kept for later runs. Prints the median of the runs and the cache's size an hour.
// Goals: 4 threads under 3 s; the cache at most 2 MB an hour.
// Usage: waveform_bench [folder] [runs]   (default /tmp/waveform_bench, 3)
#include "audioio/PeakCacheFile.h"
#include "audioio/PeakExtraction.h"

#include "PairedTimer.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr double threeHours = 3 * 3600;
// Speech-like: a voice's tone whose loudness rises and falls every few seconds, over a little noise.
const char* source = "aevalsrc=0.4*sin(2*PI*220*t)*abs(sin(0.7*t))+0.02*(random(0)-0.5):s=48000:c=stereo:d=10800";

bool run(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string made(const std::string& folder, const std::string& name, const std::vector<std::string>& codec)
{
    const std::string path = folder + "/" + name;
    if (std::filesystem::exists(path))
        return path;
    std::printf("making %s ...\n", path.c_str());
    std::fflush(stdout);
    std::vector<std::string> args{"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", source};
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(path + ".part." + name.substr(name.rfind('.') + 1));
    if (!run(args) || !run({"mv", args.back(), path}))
        return {};
    return path;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : "/tmp/waveform_bench";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::filesystem::create_directories(folder);
    const std::vector<std::pair<std::string, std::vector<std::string>>> files{
        {"three-hours.wav", {"-c:a", "pcm_s16le"}}, {"three-hours.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}}};
    bool met = true;
    for (const auto& [name, codec] : files) {
        const std::string media = made(folder, name, codec);
        if (media.empty()) {
            std::fprintf(stderr, "could not make %s with ffmpeg\n", name.c_str());
            return 1;
        }
        for (const int threads : {1, 4}) {
            std::vector<double> times;
            audioio::WaveformPeaks peaks;
            for (int i = 0; i < runs; ++i)
                times.push_back(PairedTimer::seconds([&] {
                    auto result = audioio::PeakExtraction::run({"/usr/bin/ffmpeg", media, threeHours, threads});
                    if (!result) {
                        std::fprintf(stderr, "%s\n", result.error().message().c_str());
                        std::exit(1);
                    }
                    peaks = std::move(result.value());
                }));
            const double perHour = double(audioio::PeakCacheFile::encode(peaks, {}).size()) / (peaks.seconds() / 3600);
            const double median = PairedTimer::median(times);
            std::printf("%-16s %d thread(s): %6.2f s  (%zu peaks, %.2f h)  cache %.2f MB an hour\n", name.c_str(),
                        threads, median, peaks.count(), peaks.seconds() / 3600, perHour / 1e6);
            if (threads == 4)
                met = met && median <= 3.0;
            met = met && perHour <= 2e6;
        }
    }
    std::printf("goal (4 threads <= 3 s, cache <= 2 MB an hour): %s\n", met ? "met" : "missed");
    return 0;
}
