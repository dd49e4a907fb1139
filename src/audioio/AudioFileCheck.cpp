#include "AudioFileCheck.h"

#include "AudioFile.h"

namespace audioio {

std::optional<AudioError> AudioFileCheck::noAudioIn(const std::string& path)
{
    const auto file = AudioFile::open(path);
    if (file && file.value().frameCount() == 0)
        return AudioError(path + " holds no audio");
    return std::nullopt;
}

} // namespace audioio
