#include "AudioFile.h"

#include <sndfile.h>

namespace audioio {

void AudioFile::Closer::operator()(SNDFILE* file) const
{
    sf_close(file);
}

AudioFile::AudioFile(SNDFILE* file, double sampleRate, int channelCount, std::int64_t frameCount)
    : m_file(file), m_sampleRate(sampleRate), m_channelCount(channelCount), m_frameCount(frameCount)
{
}

Result<AudioFile, AudioError> AudioFile::open(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return AudioError("Failed to read audio file: " + path + ": " + sf_strerror(nullptr));
    if (info.samplerate <= 0 || info.channels <= 0 || info.frames < 0) {
        sf_close(file);
        return AudioError("Failed to read audio file: " + path + ": no audio stream");
    }
    // Integer formats read as floats in [-1, 1).
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    return AudioFile(file, info.samplerate, info.channels, info.frames);
}

bool AudioFile::seek(std::int64_t frame)
{
    if (sf_seek(m_file.get(), frame, SEEK_SET) < 0)
        return false;
    m_position = frame;
    return true;
}

Result<std::int64_t, AudioError> AudioFile::read(float* out, std::int64_t frames)
{
    sf_count_t count = sf_readf_float(m_file.get(), out, frames);
    if (count < frames && sf_error(m_file.get()) != SF_ERR_NO_ERROR)
        return AudioError(std::string("Failed to read audio file: ") + sf_strerror(m_file.get()));
    m_position += count;
    return static_cast<std::int64_t>(count);
}

} // namespace audioio
