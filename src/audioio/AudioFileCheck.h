#pragma once

#include "AudioError.h"

#include <optional>
#include <string>

namespace audioio {

// What the tools ask of a file before any model is loaded for it.
struct AudioFileCheck {
    // Why the file cannot be read, or "PATH holds no audio" for one that opens without frames (a WAV
    // header alone); nothing for a file with audio, and nothing for a missing one, which every reader
    // names in its own words.
    static std::optional<AudioError> problemWith(const std::string& path);
};

} // namespace audioio
