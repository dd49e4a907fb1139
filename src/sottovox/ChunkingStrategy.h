#pragma once

#include "JsonCoding.h"

#include <array>
#include <optional>
#include <string>

namespace sottovox {

// Whether long audio is cut at silences before it is transcribed; stored as its raw value.
enum class ChunkingStrategy { none, vad };

inline constexpr std::array<ChunkingStrategy, 2> allChunkingStrategies{ChunkingStrategy::none, ChunkingStrategy::vad};

std::string rawValue(ChunkingStrategy strategy);
std::optional<ChunkingStrategy> chunkingStrategyFromRawValue(const std::string& rawValue);
ChunkingStrategy decodeChunkingStrategy(const Json& value, const std::string& path);

} // namespace sottovox
