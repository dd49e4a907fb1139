/*
 * Computes peaks straight from a file that AudioFile can seek in, without ffmpeg. run() probes the
 * file, sizes the result once and shares the buckets out among threads; each runs fill(), which
 * opens the file anew, seeks to its first bucket and writes into its own part of the shared array.
 */
#include "SoundFilePeaks.h"

#include "AudioFile.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>

namespace audioio {

namespace {

constexpr std::int64_t blockFrames = 1 << 15;

std::int8_t scaled(float sample)
{
    return std::int8_t(std::lround(std::clamp(sample, -1.0f, 1.0f) * 127.0f));
}

// Buckets [first, first + count), each over the frames from first * rate / perSecond on.
std::optional<AudioError> fill(const std::string& path, int perSecond, std::size_t first, std::size_t count,
                               std::int8_t* pairs)
{
    auto file = AudioFile::open(path);
    if (!file)
        return file.error();
    const auto rate = std::int64_t(file->sampleRate());
    const int channels = file->channelCount();
    // Computed from the bucket number each time, so rounding does not add up: at 11025 Hz and 100
    // a second the buckets start at 0, 110, 220, 330 and 441.
    const auto frameOf = [&](std::size_t bucket) { return std::int64_t(bucket) * rate / perSecond; };
    if (!file->seek(frameOf(first)))
        return AudioError::unreadable(path, "it cannot be read from the middle");
    std::vector<float> block(std::size_t(blockFrames * channels));
    std::size_t bucket = first;
    std::int64_t at = frameOf(first);
    std::int64_t next = frameOf(first + 1);
    // Starting from 0 makes the pair include the zero line: samples between 0.2 and 0.5 give a low
    // of 0.
    float low = 0;
    float high = 0;
    const auto flush = [&] {
        pairs[2 * (bucket - first)] = scaled(low);
        pairs[2 * (bucket - first) + 1] = scaled(high);
        low = high = 0;
        next = frameOf(++bucket + 1);
    };
    while (bucket < first + count) {
        auto read = file->read(block.data(), blockFrames);
        if (!read)
            return read.error();
        // The buckets not reached keep the zeros run() put there.
        if (read.value() == 0)
            break;
        // Runs of frames up to the next bucket's start, each a plain reduction the compiler can widen.
        const float* sample = block.data();
        for (std::int64_t left = read.value(); left > 0 && bucket < first + count;) {
            // A run of 0 occurs when buckets outnumber frames; the bucket is then flushed as
            // silence and the loop still moves on.
            const std::int64_t run = std::min(left, next - at);
            const float* end = sample + run * channels;
            for (; sample < end; ++sample) {
                low = *sample < low ? *sample : low;
                high = *sample > high ? *sample : high;
            }
            left -= run;
            at += run;
            if (at == next)
                flush();
        }
    }
    // The file can end inside its last bucket, as the total is rounded up; a silent rest needs no
    // write.
    if (bucket < first + count && (low != 0 || high != 0))
        flush();
    return std::nullopt;
}

} // namespace

std::optional<Result<WaveformPeaks, AudioError>> SoundFilePeaks::run(const std::string& path, int threads,
                                                                     int peaksPerSecond)
{
    auto probe = AudioFile::open(path);
    if (!probe || probe->seeksByDecoding() || probe->frameCount() == 0)
        return std::nullopt;
    WaveformPeaks peaks;
    peaks.peaksPerSecond = peaksPerSecond;
    // Rounded up for a part bucket at the end: 44101 frames at 44100 Hz and 100 a second make 101.
    const auto total = std::size_t((probe->frameCount() * peaksPerSecond + std::int64_t(probe->sampleRate()) - 1) /
                                   std::int64_t(probe->sampleRate()));
    peaks.pairs.assign(2 * total, 0);
    const auto stretches = std::size_t(std::max(1, threads));
    const std::size_t each = (total + stretches - 1) / stretches;
    std::vector<std::optional<AudioError>> failures(stretches);
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < stretches; ++i) {
        const std::size_t first = std::min(total, i * each);
        const std::size_t count = std::min(each, total - first);
        if (count > 0)
            workers.emplace_back([&, i, first, count] {
                // The stretches do not overlap and the vector is not resized while threads run, so
                // no lock is needed.
                failures[i] = fill(path, peaksPerSecond, first, count, peaks.pairs.data() + 2 * first);
            });
    }
    for (std::thread& worker : workers)
        worker.join();
    for (const std::optional<AudioError>& failure : failures)
        if (failure)
            return Result<WaveformPeaks, AudioError>(*failure);
    return Result<WaveformPeaks, AudioError>(std::move(peaks));
}

} // namespace audioio
