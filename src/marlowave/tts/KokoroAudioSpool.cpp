/*
 * Spools raw float samples to a scratch file and later turns them into one WAV file in three
 * passes. Each add appends a chunk and records its length and pause, and those two lists are what
 * lets the file be cut back into chunks. The write method first finds the peak of the joined
 * audio, then the count and peak of the samples to be written, and last writes the header and
 * samples. The passes must produce the same samples, since the header is fixed before the last
 * one. A returned Status holds an error, and an empty one means success.
 */
#include "KokoroAudioSpool.h"

#include "KokoroSynthesizer.h"
#include "TTSError.h"
#include "TtsConstants.h"
#include "marlowave/AudioWAV.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace marlowave {
namespace {

Error fileError(const std::string& path, const std::string& what)
{
    return Error{Error::Kind::fileSystem, "Could not " + what + " " + path, 0, path};
}

// The largest magnitude, as the pipeline and the WAV writer take it: a NaN leaves the peak as it was.
struct Peak {
    float value = 0.0f;
    // The argument order matters: std::max returns its first argument when the comparison with a
    // NaN is false.
    void operator()(float sample) { value = std::max(value, std::abs(sample)); }
};

}

KokoroAudioSpool::KokoroAudioSpool(std::string scratchPath) : m_path(std::move(scratchPath))
{
    // Creates the file or empties an old one, because add only appends.
    std::ofstream(m_path, std::ios::binary | std::ios::trunc);
}

KokoroAudioSpool::~KokoroAudioSpool()
{
    // The error_code overload keeps the destructor from throwing, for example when the file is
    // already gone.
    std::error_code ignored;
    std::filesystem::remove(m_path, ignored);
}

Status KokoroAudioSpool::add(const std::vector<float>& samples, int pauseAfterMs)
{
    std::ofstream out(m_path, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
    if (!out)
        return fileError(m_path, "write to");
    // Both lists grow together, so index i in each describes chunk i.
    m_lengths.push_back(samples.size());
    m_pauses.push_back(pauseAfterMs);
    return std::nullopt;
}

// Reads the chunks back in the order they were added. One buffer is reused, so a sink must not
// keep a reference to it after its call.
template <typename Sink>
Status KokoroAudioSpool::forEachChunk(Sink&& sink) const
{
    std::ifstream in(m_path, std::ios::binary);
    std::vector<float> chunk;
    for (std::size_t index = 0; index < m_lengths.size(); ++index) {
        chunk.resize(m_lengths[index]);
        in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size() * sizeof(float)));
        if (!in)
            return fileError(m_path, "read");
        sink(index, chunk);
    }
    return std::nullopt;
}

// Joins as KokoroSynthesizer::joinChunks does, holding back only the samples a crossfade may still change.
template <typename Sink>
Status KokoroAudioSpool::forEachJoined(Sink&& sink) const
{
    constexpr std::size_t held = KokoroSynthesizer::crossfadeSamples;
    std::vector<float> tail;
    std::size_t outputSize = 0;
    const auto append = [&](const auto& samples, std::size_t from = 0) {
        tail.insert(tail.end(), samples.begin() + static_cast<std::ptrdiff_t>(from), samples.end());
        outputSize += samples.size() - from;
    };
    Status status = forEachChunk([&](std::size_t index, const std::vector<float>& samples) {
        // A pause is stored with the chunk before it, so the gap ahead of chunk 2 comes from entry
        // 1.
        const int pause = index == 0 ? 0 : m_pauses[index - 1];
        if (index == 0) {
            append(samples);
        } else if (pause > 0) {
            // 24 samples per millisecond, so a pause of 100 ms becomes 2400 zeros; a chunk after a
            // pause is appended without a crossfade.
            const auto silence = static_cast<std::int64_t>(pause * 24.0);
            if (silence > 0)
                append(std::vector<float>(static_cast<std::size_t>(silence), 0.0f));
            append(samples);
        } else {
            // The tail holds at least the smaller of held and outputSize, so offset cannot go
            // below zero.
            const std::size_t length = std::min<std::size_t>({held, outputSize, samples.size()});
            const std::size_t offset = tail.size() - length;
            for (std::size_t k = 0; k < length; ++k) {
                // With three samples the new chunk's weight runs 0, 0.5, 1; a single sample takes
                // the new value and avoids dividing by zero.
                const float fadeIn = length == 1 ? 1.0f : static_cast<float>(k) / static_cast<float>(length - 1);
                tail[offset + k] = tail[offset + k] * (1.0f - fadeIn) + samples[k] * fadeIn;
            }
            append(samples, length);
        }
        // The next crossfade reaches back at most held samples, so anything older is final and can
        // go out.
        if (tail.size() > held) {
            const auto given = static_cast<std::ptrdiff_t>(tail.size() - held);
            // std::for_each copies the sink, so a sink has to keep its counters by reference.
            std::for_each(tail.begin(), tail.begin() + given, sink);
            tail.erase(tail.begin(), tail.begin() + given);
        }
    });
    std::for_each(tail.begin(), tail.end(), sink);
    return status;
}

Status KokoroAudioSpool::write(const std::string& path, float speed, std::vector<std::size_t>& sampleCounts) const
{
    Peak joined;
    std::uint64_t joinedCount = 0;
    if (Status failed = forEachJoined([&](float sample) {
            joined(sample);
            ++joinedCount;
        }))
        return failed;
    if (joinedCount == 0)
        return TTSError::processingFailed("Synthesis produced no samples");
    // Silent audio has a peak of 0 and is passed through instead of being divided by it.
    const auto normalised = [&](float sample) { return joined.value > 0.0f ? sample / joined.value : sample; };
    const float pace = std::max(speed, 0.1f);
    // A speed of 1.005 counts as spoken pace and takes the joined path; other speeds write the
    // paced chunks back to back.
    const bool asSpoken = std::abs(pace - 1.0f) < 0.01f;
    sampleCounts = m_lengths;
    // The samples the WAV writer is given, in order; at another speed each chunk is paced on its own.
    const auto forEachWritten = [&](auto&& sink) -> Status {
        if (asSpoken)
            return forEachJoined([&](float sample) { sink(normalised(sample)); });
        return forEachChunk([&](std::size_t index, const std::vector<float>& samples) {
            std::vector<float> scaled(samples.size());
            std::transform(samples.begin(), samples.end(), scaled.begin(), normalised);
            const std::vector<float> paced = KokoroSynthesizer::adjustSpeed(scaled, pace);
            sampleCounts[index] = paced.size();
            std::for_each(paced.begin(), paced.end(), sink);
        });
    };
    // The header needs the sample count and appendSample needs the peak, so both are measured
    // before anything is written.
    Peak written;
    std::uint64_t writtenCount = 0;
    if (Status failed = forEachWritten([&](float sample) {
            written(sample);
            ++writtenCount;
        }))
        return failed;
    Result<std::vector<std::uint8_t>> header = AudioWAV::makeWavHeader(writtenCount, TtsConstants::audioSampleRate);
    if (!header)
        return header.error();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<std::uint8_t> buffer = std::move(header.value());
    const auto drain = [&] {
        out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
        buffer.clear();
    };
    Status failed = forEachWritten([&](float sample) {
        AudioWAV::appendSample(buffer, sample, written.value);
        // Draining at 1,048,576 bytes keeps memory bounded for long audio.
        if (buffer.size() >= (1u << 20))
            drain();
    });
    drain();
    if (failed)
        return failed;
    // The stream remembers an earlier failed write, so this one check covers all the drains.
    if (!out.flush())
        return fileError(path, "write");
    return std::nullopt;
}

}
