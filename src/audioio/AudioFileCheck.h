#pragma once

#include "AudioError.h"

#include <optional>
#include <string>

namespace audioio {

// What the tools ask of a file before any model is loaded for it.
struct AudioFileCheck {
    // "PATH holds no audio" for a file that opens but has no frames, such as a WAV header alone; nothing
    // otherwise, so a file that cannot be read is reported by whatever reads it.
    static std::optional<AudioError> noAudioIn(const std::string& path);
};

} // namespace audioio
