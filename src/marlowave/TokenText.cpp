/*
 * Turns decoded token ids into text, token times and one overall confidence. The vocabulary is
 * held by reference, so the map must outlive the object. Times come from frame numbers at 0.08 s a
 * frame, and the text conversion relabels timings it is given with its own pieces, pairing them
 * with ids by index, so both lists must be in the same order. An id unknown to the vocabulary is
 * left out of the text but gets a placeholder name when timings are created.
 */
#include "TokenText.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>

namespace marlowave {

namespace {

constexpr double frameSeconds = 0.08;
const std::string wordMarker = "\xE2\x96\x81";

std::string trimmed(const std::string& text, const char* blanks)
{
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}

std::string TokenText::withSpaces(std::string piece)
{
    // The marker's three bytes shrink to one space, so the search goes on one byte later, just
    // past that space.
    for (auto at = piece.find(wordMarker); at != std::string::npos; at = piece.find(wordMarker, at + 1))
        piece.replace(at, wordMarker.size(), " ");
    return piece;
}

TokenText::Converted TokenText::convertTokensToText(const std::vector<std::int64_t>& tokenIds,
                                                    const std::vector<TokenTiming>& timings) const
{
    Converted converted;
    std::string joined;
    for (std::size_t i = 0; i < tokenIds.size(); ++i) {
        const auto found = m_vocabulary.find(tokenIds[i]);
        if (found == m_vocabulary.end() || found->second.empty())
            continue;
        joined += found->second;
        if (i < timings.size()) {
            TokenTiming timing = timings[i];
            timing.token = withSpaces(found->second);
            timing.tokenId = tokenIds[i];
            converted.timings.push_back(timing);
        }
    }
    // Only the joined text is trimmed; the piece in a timing keeps its leading space, which still
    // shows where a word starts.
    converted.text = trimmed(withSpaces(joined), " \t");
    return converted;
}

std::vector<TokenTiming> TokenText::createTokenTimings(const std::vector<std::int64_t>& tokenIds,
                                                       const std::vector<std::int64_t>& frames,
                                                       const std::vector<float>& confidences,
                                                       const std::vector<std::int64_t>& durations) const
{
    if (tokenIds.empty() || frames.size() != tokenIds.size() || confidences.size() != tokenIds.size())
        return {};
    const bool withDurations = !durations.empty();
    // A duration list shorter than the ids cuts the result to its length, while an empty one keeps
    // every id.
    const std::size_t n = withDurations ? std::min(tokenIds.size(), durations.size()) : tokenIds.size();
    std::vector<std::tuple<std::int64_t, std::int64_t, float, std::int64_t>> entries;
    for (std::size_t i = 0; i < n; ++i)
        entries.emplace_back(tokenIds[i], frames[i], confidences[i], withDurations ? durations[i] : 0);
    // The sort is stable, so tokens sharing a frame stay in decoding order.
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return std::get<1>(a) < std::get<1>(b); });

    std::vector<TokenTiming> timings;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& [id, frame, confidence, duration] = entries[i];
        const double start = double(frame) * frameSeconds;
        double end = 0;
        if (withDurations && duration > 0) {
            end = start + std::max(frameSeconds, double(duration) * frameSeconds);
        } else {
            end = start + frameSeconds;
            // Without a positive duration a token lasts until the next one starts, but at least
            // one frame: frame 10 followed by frame 15 gives 0.80 to 1.20 s.
            if (i + 1 < entries.size())
                end = std::max(end, double(std::get<1>(entries[i + 1])) * frameSeconds);
        }
        if (end <= start)
            end = start + 0.001;
        const auto found = m_vocabulary.find(id);
        const std::string piece = found != m_vocabulary.end() ? found->second : "token_" + std::to_string(id);
        timings.push_back(TokenTiming{withSpaces(piece), id, start, end, confidence});
    }
    return timings;
}

float TokenText::confidence(const std::string& text, const std::vector<float>& confidences, std::size_t tokenCount,
                            bool& confidencesMissing)
{
    confidencesMissing = false;
    if (trimmed(text, " \t\n\r\v\f").empty())
        return 0.1f;
    if (confidences.empty() || confidences.size() != tokenCount) {
        confidencesMissing = true;
        return 0.5f;
    }
    const float sum = std::accumulate(confidences.begin(), confidences.end(), 0.0f);
    const float mean = sum / float(confidences.size());
    // NaN would pass through both std::min and std::max, so it becomes 1 first and the result
    // stays between 0.1 and 1.
    const float capped = std::isnan(mean) ? 1.0f : std::min(mean, 1.0f);
    return std::max(capped, 0.1f);
}

}
