/*
 * Screens a path by opening it and looking at its frame count.
 */
#include "AudioFileCheck.h"

#include "AudioFile.h"

#include <filesystem>

namespace audioio {

std::optional<AudioError> AudioFileCheck::problemWith(const std::string& path)
{
    // Taking an error code, exists() reports a failed lookup as missing instead of throwing.
    std::error_code error;
    if (!std::filesystem::exists(path, error))
        return std::nullopt;
    const auto file = AudioFile::open(path);
    if (!file)
        return file.error();
    if (file.value().frameCount() == 0)
        return AudioError(path + " holds no audio");
    return std::nullopt;
}

} // namespace audioio
