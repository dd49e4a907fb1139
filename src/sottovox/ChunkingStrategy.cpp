/*
 * Chunking strategies are mapped to and from their stored strings, with decoding built on the
 * optional lookup and turning a failed match into a JSON error.
 */
#include "ChunkingStrategy.h"

namespace sottovox {

std::string rawValue(ChunkingStrategy strategy)
{
    return strategy == ChunkingStrategy::none ? "none" : "vad";
}

std::optional<ChunkingStrategy> chunkingStrategyFromRawValue(const std::string& rawValue)
{
    // The match is exact and case-sensitive, so "VAD" gives no value.
    if (rawValue == "none")
        return ChunkingStrategy::none;
    if (rawValue == "vad")
        return ChunkingStrategy::vad;
    return std::nullopt;
}

ChunkingStrategy decodeChunkingStrategy(const Json& value, const std::string& path)
{
    auto strategy = chunkingStrategyFromRawValue(json::read<std::string>(value, path));
    // The value has already been read as a string, so get cannot fail while the message is built.
    if (!strategy)
        json::fail(JsonError::Kind::dataCorrupted, path, "Cannot initialize ChunkingStrategy from invalid String value " + value.get<std::string>());
    return *strategy;
}

} // namespace sottovox
