/*
 * Opens an audio file through libsndfile and reads it as interleaved float frames, turning the
 * library's failures into readable messages. open() checks the file, its layout, its stream and
 * its sample rate before it builds an AudioFile; seek() and read() then work on the open handle
 * and keep m_position in step with it, counted in frames, not samples.
 */
#include "AudioFile.h"

#include "WavLayout.h"

#include <sndfile.h>

namespace audioio {

namespace {

// libsndfile's own wording for a file it cannot take speaks of its internals ("SF_INFO struct
// incomplete", "Unspecified internal error"); a person is told what is wrong with the file.
std::string describe(int code, const char* text)
{
    switch (code) {
    case SF_ERR_UNRECOGNISED_FORMAT:
        return "it is not in an audio format that can be read";
    case SF_ERR_MALFORMED_FILE:
        return "its header is malformed";
    case SF_ERR_UNSUPPORTED_ENCODING:
        return "its audio encoding is not supported";
    case SF_ERR_SYSTEM:
        return text;
    default:
        return "its header is damaged or incomplete";
    }
}

} // namespace

void AudioFile::Closer::operator()(SNDFILE* file) const
{
    sf_close(file);
}

AudioFile::AudioFile(mlrt::RegularFile input, SNDFILE* file, double sampleRate, int channelCount, std::int64_t frameCount)
    : m_input(std::move(input)), m_file(file), m_sampleRate(sampleRate), m_channelCount(channelCount), m_frameCount(frameCount)
{
}

std::optional<std::string> AudioFile::sampleRateProblem(double rate)
{
    if (rate >= minimumSampleRate)
        return std::nullopt;
    // Written as a negation so that NaN, for which each comparison is false, lands here along with
    // zero and negative rates.
    if (!(rate > 0))
        return "its header gives no sample rate";
    return "its sample rate of " + std::to_string(static_cast<long long>(rate)) + " Hz is below the " +
           std::to_string(minimumSampleRate) + " Hz audio is read at";
}

Result<AudioFile, AudioError> AudioFile::open(const std::string& path)
{
    mlrt::Result<mlrt::RegularFile> input = mlrt::RegularFile::open(path);
    if (!input)
        return AudioError("Failed to read audio file: " + input.error().message);
    auto layout = WavLayout::read(input.value(), path);
    if (!layout)
        return layout.error();
    SF_INFO info{};
    // SF_FALSE leaves the descriptor with the RegularFile, so sf_close() does not close it. That
    // is why the input moves into the AudioFile below and lives on with the handle.
    SNDFILE* file = sf_open_fd(input.value().descriptor(), SFM_READ, &info, SF_FALSE);
    if (!file) {
        // A failed open leaves no handle to ask, so the error is read with a null one.
        const int code = sf_error(nullptr);
        return AudioError::unreadable(path, describe(code, sf_error_number(code)));
    }
    if (info.channels <= 0 || info.frames < 0) {
        // Until the AudioFile owns the handle, each early return has to close it.
        sf_close(file);
        return AudioError::unreadable(path, "no audio stream");
    }
    if (const std::optional<std::string> problem = sampleRateProblem(info.samplerate)) {
        sf_close(file);
        return AudioError::unreadable(path, *problem);
    }
    // Integer formats read as floats in [-1, 1).
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    AudioFile opened(std::move(input.value()), file, info.samplerate, info.channels, info.frames);
    opened.m_seeksByDecoding = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG;
    return opened;
}

bool AudioFile::seek(std::int64_t frame)
{
    // A failed seek leaves m_position as it was.
    if (sf_seek(m_file.get(), frame, SEEK_SET) < 0)
        return false;
    m_position = frame;
    return true;
}

Result<std::int64_t, AudioError> AudioFile::read(float* out, std::int64_t frames)
{
    // The buffer needs room for frames times the channel count: 1000 stereo frames take 2000
    // floats.
    sf_count_t count = sf_readf_float(m_file.get(), out, frames);
    const int code = sf_error(m_file.get());
    // A short count without an error is the end of the file, so a caller sees fewer frames, or 0,
    // and no failure.
    if (count < frames && code != SF_ERR_NO_ERROR)
        return AudioError("Failed to read audio file: " + describe(code, sf_strerror(m_file.get())));
    m_position += count;
    return static_cast<std::int64_t>(count);
}

} // namespace audioio
