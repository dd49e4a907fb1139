/*
 * Turns audio files into mono samples at the processor's sample rate. Callers that pass a path go
 * through openExisting, which checks and opens the file, and then loadAudio, which turns seconds
 * into frames, seeks, and either reads straight into the result or streams through
 * resampleFileInPieces. That streaming step starts at the file's current position, so the seek has
 * to come first. Failures travel back as WhisperError values, except that the streaming step logs
 * the details and returns nothing, which loadAudio turns into a general error. fitToWindow is
 * separate and cuts a fixed-length window out of samples already in memory.
 */
#include "AudioProcessor.h"

#include "ChannelMixer.h"
#include "Constants.h"
#include "Logging.h"
#include "NumberText.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <future>
#include <sys/mman.h>

namespace sottovox {
namespace {

WhisperError missingPath(const std::string& path)
{
    return WhisperError(WhisperError::Kind::loadAudioFailed, "Resource path does not exist " + path);
}

// Seconds to a frame index inside [0, length].
std::int64_t frameAt(double seconds, double rate, std::int64_t length)
{
    double frame = std::trunc(seconds * rate);
    // Written as a negated comparison so that NaN also lands on frame 0, along with negative
    // times.
    if (!(frame > 0))
        return 0;
    // The comparison is done in double before the cast, because casting a value too large for the
    // integer type is undefined.
    return frame >= static_cast<double>(length) ? length : static_cast<std::int64_t>(frame);
}

std::string formatDetails(const char* what, double rate, int channels, std::int64_t frames)
{
    return std::string(what) + " details - Sample Rate: " + shortestText(rate) + " Hz, Channel Count: " +
           std::to_string(channels) + ", Frame Length: " + std::to_string(frames) +
           ", Duration: " + shortestText(static_cast<double>(frames) / rate) + "s";
}

// Large outputs fault in 2 MB pages instead of 4 KB ones: an hour of audio is 230 MB.
void adviseHugePages(Samples& samples)
{
    constexpr std::uintptr_t hugePage = 2 << 20;
    auto begin = reinterpret_cast<std::uintptr_t>(samples.data());
    auto end = begin + samples.capacity() * sizeof(float);
    // Rounds the start up and the end down, so that only whole 2 MB pages inside the buffer are
    // advised. A buffer from 3 MB to 9 MB gives 4 MB to 8 MB; one that holds no whole page is
    // skipped below.
    std::uintptr_t alignedBegin = (begin + hugePage - 1) & ~(hugePage - 1);
    std::uintptr_t alignedEnd = end & ~(hugePage - 1);
    if (alignedEnd > alignedBegin)
        madvise(reinterpret_cast<void*>(alignedBegin), alignedEnd - alignedBegin, MADV_HUGEPAGE);
}

WhisperError loadFailed(const audioio::AudioError& error)
{
    return WhisperError(WhisperError::Kind::loadAudioFailed, error.message());
}

Result<AudioFile, WhisperError> openExisting(const std::string& path)
{
    std::error_code error;
    // The overload with an error code does not throw on a file system error; such a path is
    // reported as missing.
    if (!std::filesystem::exists(path, error))
        return missingPath(path);
    auto file = AudioFile::open(path);
    if (!file)
        return loadFailed(file.error());
    return std::move(file.value());
}

} // namespace

SamplesResult AudioProcessor::loadAudioFile(const std::string& path, const ChannelMode& mode,
                                            std::optional<double> startTime, std::optional<double> endTime,
                                            std::optional<std::int64_t> maxReadFrames)
{
    auto file = openExisting(path);
    if (!file)
        return file.error();
    return loadAudio(file.value(), mode, startTime, endTime, maxReadFrames);
}

SamplesResult AudioProcessor::loadAudio(AudioFile& file, const ChannelMode& mode, std::optional<double> startTime,
                                        std::optional<double> endTime, std::optional<std::int64_t> maxReadFrames)
{
    const double rate = file.sampleRate();
    const std::int64_t length = file.frameCount();
    std::int64_t startFrame = startTime ? frameAt(*startTime, rate, length) : 0;
    std::int64_t endFrame = endTime ? frameAt(*endTime, rate, length) : length;
    // An end before the start becomes an empty range instead of a negative count.
    std::int64_t frameCount = std::max<std::int64_t>(0, endFrame - startFrame);
    if (!file.seek(startFrame))
        return WhisperError(WhisperError::Kind::loadAudioFailed,
                            "Failed to read audio file: cannot seek to frame " + std::to_string(startFrame));
    Samples samples;
    // Mono audio at the right rate needs neither mixing nor resampling, so it is read in one call,
    // directly into the result. The channel mode and the piece size play no part here.
    if (rate == sampleRate && file.channelCount() == 1) {
        samples.resize(static_cast<std::size_t>(frameCount));
        auto read = file.read(samples.data(), frameCount);
        if (!read)
            return loadFailed(read.error());
        // The file may deliver fewer frames than asked for; cutting to the real count keeps the
        // zeros from resize out of the result.
        samples.resize(static_cast<std::size_t>(read.value()));
    } else {
        auto pieces = resampleFileInPieces(file, sampleRate, mode, frameCount,
                                           maxReadFrames.value_or(Constants::defaultAudioReadFrameSize));
        if (!pieces)
            return WhisperError(WhisperError::Kind::loadAudioFailed, "Failed to process audio buffer");
        samples = std::move(*pieces);
    }
    // The check keeps the detail strings from being built when debug messages are not wanted.
    if (Logging::admits(Logging::LogLevel::debug)) {
        Logging::debug(formatDetails("Audio source", rate, file.channelCount(), length));
        Logging::debug(formatDetails("Audio buffer", sampleRate, 1, static_cast<std::int64_t>(samples.size())));
    }
    Logging::reportMemoryUsage("After loadAudio function");
    return samples;
}

std::optional<Samples> AudioProcessor::resampleFileInPieces(AudioFile& file, double targetRate, const ChannelMode& mode,
                                                            std::int64_t frameCount, std::int64_t maxReadFrames)
{
    const double inputRate = file.sampleRate();
    const int channels = file.channelCount();
    // Measured from where the caller left the file, so frameCount counts on from that position.
    const std::int64_t end = file.position() + frameCount;
    Logging::debug("Resampling " + fixedText(frameCount / inputRate, 2) + " seconds of audio");

    // Stays empty when the rates match, in which case the pieces are only mixed and appended.
    // Otherwise a single resampler serves all pieces, so its state carries over from one to the
    // next.
    std::optional<Resampler> resampler;
    if (inputRate != targetRate) {
        auto made = Resampler::make(inputRate, targetRate);
        if (!made) {
            Logging::error("Failed to create audio converter: " + made.error().message());
            return std::nullopt;
        }
        resampler.emplace(std::move(made.value()));
    }
    Samples out;
    // Reserves the expected output plus some slack, so that appending pieces need not move the
    // buffer: 441000 frames from 44100 Hz to 16000 Hz reserve 160000 + 64.
    out.reserve(static_cast<std::size_t>(std::ceil(frameCount * targetRate / inputRate)) + 64);
    // Has to come after the reserve, which fixes the address, and before the first samples are
    // written, since it is that first write that brings pages in.
    adviseHugePages(out);
    // Sized in single samples, frames times channels, while the read calls count in frames.
    std::vector<float> piece(static_cast<std::size_t>(std::min(maxReadFrames, frameCount)) * channels);
    std::vector<float> mono;
    while (file.position() < end) {
        std::int64_t position = file.position();
        std::int64_t count = std::min(end - position, maxReadFrames);
        if (Logging::admits(Logging::LogLevel::debug))
            Logging::debug("Resampling " + fixedText(position / inputRate, 2) + "s - " +
                           fixedText((position + count) / inputRate, 2) + "s");
        auto read = file.read(piece.data(), count);
        if (!read) {
            Logging::error("Error reading audio file: " + read.error().message());
            return std::nullopt;
        }
        if (read.value() == 0)
            break;
        // Mono input is used in place; only several channels need the extra buffer.
        const float* monoSamples = piece.data();
        if (channels > 1) {
            ChannelMixer::mixToMono(piece.data(), static_cast<std::size_t>(read.value()), channels, mode, mono);
            monoSamples = mono.data();
        }
        if (!resampler) {
            out.insert(out.end(), monoSamples, monoSamples + read.value());
        } else if (auto error = resampler->process(monoSamples, static_cast<std::size_t>(read.value()), out)) {
            Logging::error("Failed to resample audio chunk: " + error->message());
            return std::nullopt;
        }
        // A short read means the file ended early. What was read so far is kept and still flushed
        // below.
        if (read.value() < count)
            break;
    }
    // Only after the last piece may the resampler give up what it still holds; without this the
    // end of the audio could be lost.
    if (resampler) {
        if (auto error = resampler->flush(out)) {
            Logging::error("Failed to resample audio chunk: " + error->message());
            return std::nullopt;
        }
    }
    return out;
}

SamplesResult AudioProcessor::readAudioSamples(const std::string& path, const ChannelMode& mode,
                                               std::optional<double> startTime, std::optional<double> endTime)
{
    auto file = openExisting(path);
    if (!file)
        return file.error();
    double duration = static_cast<double>(file->frameCount()) / file->sampleRate();
    double from = startTime.value_or(0);
    double to = std::min(duration, endTime.value_or(duration));
    // A start at or past the end gives empty samples and no error: from 12 in a 10 second file,
    // for instance. The negated form catches NaN too.
    if (!(from < to))
        return Samples{};
    // One streaming pass: pieces bound the memory, and no slice edge can cut the resampler's state.
    std::optional<double> end = endTime && *endTime < duration ? endTime : std::nullopt;
    return loadAudio(file.value(), mode, from, end, std::nullopt);
}

std::vector<SamplesResult> AudioProcessor::readAudioFilesConcurrently(const std::vector<std::string>& paths,
                                                                      const ChannelMode& mode)
{
    std::vector<std::future<SamplesResult>> loads;
    loads.reserve(paths.size());
    // Starts one asynchronous load per path. The lambda copies path and mode, so no load depends
    // on the caller's objects.
    for (const std::string& path : paths)
        loads.push_back(std::async(std::launch::async, [path, mode] { return readAudioSamples(path, mode); }));
    std::vector<SamplesResult> results;
    results.reserve(paths.size());
    // Collecting in starting order keeps result i matched to path i, whichever load finishes
    // first. A failed load fills its own slot with an error and leaves the others alone.
    for (auto& load : loads)
        results.push_back(load.get());
    return results;
}

std::optional<Samples> AudioProcessor::fitToWindow(const Samples& samples, std::int64_t startIndex, std::int64_t length)
{
    const auto count = static_cast<std::int64_t>(samples.size());
    // A start equal to the size is refused as well, so an empty buffer never yields a window.
    if (startIndex < 0 || startIndex >= count) {
        Logging::error("startIndex is outside the buffer size");
        return std::nullopt;
    }
    std::int64_t end = std::min(startIndex + length, count);
    // The window starts out as zeros and the copy covers only what exists: start 8 and length 4 in
    // 10 samples give two samples followed by two zeros.
    Samples window(static_cast<std::size_t>(length), 0.0f);
    std::copy(samples.begin() + startIndex, samples.begin() + end, window.begin());
    return window;
}

} // namespace sottovox
