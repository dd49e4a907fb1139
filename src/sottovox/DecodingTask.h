/*
 * Defines the two decoding tasks and their conversions to text and JSON.
 */
#pragma once

#include "JsonCoding.h"

#include <array>
#include <string>

namespace sottovox {

enum class DecodingTask { transcribe, translate };

// Written out by hand, so a new enumerator must be added here too.
inline constexpr std::array<DecodingTask, 2> allDecodingTasks{DecodingTask::transcribe, DecodingTask::translate};

std::string description(DecodingTask task);
// {"transcribe":{}} or {"translate":{}}.
Json encodeDecodingTask(DecodingTask task);
DecodingTask decodeDecodingTask(const Json& value, const std::string& path);

} // namespace sottovox
