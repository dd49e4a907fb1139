#pragma once

#include "AudioError.h"
#include "Result.h"

#include <mlrt/RegularFile.h>

#include <cstdint>
#include <optional>
#include <string>

namespace audioio {

// What a RIFF WAVE file's chunks say of its audio: the format and where the samples lie. Every reader
// walks them first, so a file cut short or with an impossible format is refused the same way, with
// the reason, whichever tool reads it.
struct WavLayout {
    // libsndfile's limit; it also keeps a frame within one read block.
    static constexpr int maxChannels = 1024;

    int encoding = 0; // 1 integer PCM, 3 float; from the sub-format of an extensible header
    int channels = 0;
    int sampleRate = 0;
    int bits = 0;
    std::uint64_t dataOffset = 0;
    std::uint64_t dataSize = 0;

    // Nothing for a file that is not RIFF WAVE; an error naming `path` when the chunks cannot hold.
    static Result<std::optional<WavLayout>, AudioError> read(const mlrt::RegularFile& file, const std::string& path);
};

} // namespace audioio
