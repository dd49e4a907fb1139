#pragma once

#include "Result.h"
#include "TranscriptionSegment.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sottovox {

// The texts that fnmatch accepts against a shell pattern (no flags: a star also crosses a slash), in order.
std::vector<std::string> filterByGlob(const std::vector<std::string>& texts, const std::string& pattern);

// Each success value, and nothing in place of each failure.
template <typename T, typename E>
std::vector<std::optional<T>> unwrapResults(const std::vector<Result<T, E>>& results)
{
    std::vector<std::optional<T>> out;
    out.reserve(results.size());
    for (const auto& result : results)
        out.push_back(result.ok() ? std::optional<T>(result.value()) : std::nullopt);
    return out;
}

// Removes up to `count` copies of `character` from the end.
std::string trimTrailingCharacter(std::string text, char character, int count);
// Removes "<", "|" and ">" from both ends.
std::string trimTokenBrackets(const std::string& text);
// Lower case, hyphens to spaces, punctuation removed, runs of spaces folded, trimmed.
std::string normalizedText(const std::string& text);
bool containsSegmentStart(const std::vector<TranscriptionSegment>& segments, float start);
float roundedToDecimalPlaces(float value, int places);

} // namespace sottovox
