/*
 * Chooses how a media file becomes min/max pairs, and does the ffmpeg way itself. The direct
 * reader is asked first; only when it declines does fill() decode a stretch through
 * FFmpegPcmStream, whose blocks BucketFill reduces to one pair per bucket. With several stretches,
 * each worker writes to its own vector and failure slot, and the vectors are joined in file order
 * once the threads have ended.
 */
#include "PeakExtraction.h"

#include "FFmpegPcmStream.h"
#include "SoundFilePeaks.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace audioio {

namespace {

// Fills the buckets of one stretch from its samples: `count` of them, or as many as come without a count.
class BucketFill {
public:
    // `skipped` counts samples, not buckets. With a count, `pairs` must already hold two values
    // per bucket, as flush() then writes without growing it.
    BucketFill(std::vector<std::int8_t>& pairs, std::optional<std::size_t> count, int perBucket, std::size_t skipped)
        : m_pairs(pairs), m_count(count), m_perBucket(perBucket), m_skipped(skipped)
    {
    }

    void add(const std::int16_t* samples, std::size_t n)
    {
        const std::size_t dropped = std::min(n, m_skipped);
        m_skipped -= dropped;
        for (std::size_t i = dropped; i < n; ++i) {
            m_low = std::min(m_low, samples[i]);
            m_high = std::max(m_high, samples[i]);
            if (++m_inBucket == m_perBucket)
                flush();
        }
    }

    void finish()
    {
        if (m_inBucket > 0)
            flush();
    }

private:
    // -32768 / 256 is -128, which the clamp raises to -127 to keep the scale symmetric.
    static std::int8_t scaled(std::int16_t sample) { return std::int8_t(std::clamp(sample / 256, -127, 127)); }

    void flush()
    {
        // Past the count, samples are dropped, so a decoder that delivers a little extra cannot
        // write beyond the stretch.
        if (!m_count || m_done < *m_count) {
            const std::size_t at = 2 * m_done;
            if (!m_count && m_pairs.size() < at + 2)
                m_pairs.resize(at + 2);
            m_pairs[at] = scaled(m_low);
            m_pairs[at + 1] = scaled(m_high);
            ++m_done;
        }
        m_inBucket = 0;
        m_low = INT16_MAX;
        m_high = INT16_MIN;
    }

    std::vector<std::int8_t>& m_pairs;
    std::optional<std::size_t> m_count;
    int m_perBucket;
    std::size_t m_skipped;
    int m_inBucket = 0;
    std::size_t m_done = 0;
    std::int16_t m_low = INT16_MAX;
    std::int16_t m_high = INT16_MIN;
};

// The buckets of the stretch from bucket `first` on. A lossy decoder starting at a seek point gives
// silence until its frames' history fills, so decoding starts half a second early and drops that part.
std::optional<AudioError> fill(const PeakExtraction::Request& request, std::vector<std::int8_t>& pairs,
                               std::size_t first, std::optional<std::size_t> count)
{
    // Zeros stand in for buckets the decoder does not reach, which keeps the following stretches
    // in place.
    pairs.assign(count ? 2 * *count : 0, 0);
    const int perBucket = PeakExtraction::decodeRate / request.peaksPerSecond;
    // At 100 peaks a second and first = 1000, the preroll is 50 buckets: decoding starts at 9.5 s
    // and 50 * 80 = 4000 samples are dropped. Near the start it shrinks to what precedes `first`.
    const std::size_t preroll = std::min(first, std::size_t(request.peaksPerSecond / 2));
    BucketFill buckets(pairs, count, perBucket, preroll * std::size_t(perBucket));
    FFmpegPcmStream::Range range{double(first - preroll) / request.peaksPerSecond, std::nullopt};
    if (count)
        range.seconds = double(*count + preroll) / request.peaksPerSecond;
    auto failed = FFmpegPcmStream::run(request.ffmpegPath, request.mediaPath, PeakExtraction::decodeRate, range,
                                       [&](const std::int16_t* samples, std::size_t n) { buckets.add(samples, n); });
    buckets.finish();
    return failed;
}

} // namespace

Result<WaveformPeaks, AudioError> PeakExtraction::run(const Request& request)
{
    WaveformPeaks peaks;
    peaks.peaksPerSecond = request.peaksPerSecond;
    // A bucket must be a whole number of samples: 100 a second gives 80, while 300 is refused.
    if (request.peaksPerSecond <= 0 || decodeRate % request.peaksPerSecond != 0)
        return AudioError("Unsupported waveform resolution: " + std::to_string(request.peaksPerSecond) + " a second");
    // An engaged optional ends the matter even if it holds an error; only an empty one leads to
    // ffmpeg.
    if (auto direct = SoundFilePeaks::run(request.mediaPath, request.threads, request.peaksPerSecond))
        return std::move(*direct);
    const bool split = request.durationSeconds && *request.durationSeconds > 0 && request.threads > 1;
    if (!split) {
        if (auto failed = fill(request, peaks.pairs, 0, std::nullopt))
            return *failed;
        return peaks;
    }
    // Stretches of whole buckets; the last takes whatever the file holds past the expected duration.
    const auto total = std::size_t(std::ceil(*request.durationSeconds * request.peaksPerSecond));
    const auto stretches = std::size_t(request.threads);
    // Rounded up: 10 s at 100 a second is 1000 buckets, so 3 threads start at 0, 334 and 668.
    const std::size_t each = (total + stretches - 1) / stretches;
    std::vector<std::vector<std::int8_t>> parts(stretches);
    std::vector<std::optional<AudioError>> failures(stretches);
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < stretches; ++i) {
        // With few buckets the rounding can run past the end: 5 buckets on 4 threads start at 0,
        // 2, 4 and 5.
        const std::size_t first = std::min(total, i * each);
        const bool last = i + 1 == stretches;
        const std::optional<std::size_t> count = last ? std::nullopt : std::optional(std::min(each, total - first));
        workers.emplace_back([&, i, first, count] { failures[i] = fill(request, parts[i], first, count); });
    }
    for (std::thread& worker : workers)
        worker.join();
    for (std::size_t i = 0; i < stretches; ++i) {
        if (failures[i])
            return *failures[i];
        peaks.pairs.insert(peaks.pairs.end(), parts[i].begin(), parts[i].end());
    }
    return peaks;
}

} // namespace audioio
