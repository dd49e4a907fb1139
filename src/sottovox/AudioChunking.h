#pragma once

#include "AudioChunk.h"
#include "DecodingOptions.h"
#include "Result.h"
#include "TranscriptionResult.h"
#include "WhisperError.h"

#include <memory>
#include <optional>
#include <vector>

namespace sottovox {

using ChunkResults = Result<std::vector<std::shared_ptr<TranscriptionResult>>, WhisperError>;

// Cuts a recording into pieces no longer than a maximum, and puts the pieces' results back on its time line.
class AudioChunking {
public:
    virtual ~AudioChunking() = default;
    virtual Result<std::vector<AudioChunk>, WhisperError> splitAudio(const std::vector<float>& samples,
                                                                     std::int64_t maxChunkLength,
                                                                     const std::optional<DecodingOptions>& options) = 0;

    // Moves every successful chunk's results by the chunk's offset, in place; failed chunks are logged and left out.
    static std::vector<std::shared_ptr<TranscriptionResult>> applySeekOffsets(const std::vector<ChunkResults>& outcomes,
                                                                               const std::vector<AudioChunk>& chunks);
};

} // namespace sottovox
