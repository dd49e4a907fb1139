/*
 * Runs one window of streamed audio through the model and strips the tokens it repeats from the
 * text before it. The source's decoder state is copied, advanced by the inference and stored back
 * only on success, so the windows of one source must come in order. Tokens, frames and confidences
 * are then shortened from the front by one shared count, which keeps their indexes aligned.
 */
#include "AsrManager.h"

#include <algorithm>
#include <string>

namespace marlowave {
namespace {

// Pieces that a window boundary tends to repeat on their own.
bool repeatsAtBoundary(std::int64_t token)
{
    return token == 7883 || token == 7952 || token == 7948;
}

// Nothing is checked against the vector sizes, so each start plus length must lie within its
// vector; the loops below bound their indexes for that.
bool sameRun(const std::vector<std::int64_t>& a, std::size_t aStart, const std::vector<std::int64_t>& b, std::size_t bStart,
             std::size_t length)
{
    return std::equal(a.begin() + std::ptrdiff_t(aStart), a.begin() + std::ptrdiff_t(aStart + length), b.begin() + std::ptrdiff_t(bStart));
}

std::string bracketed(const std::vector<std::int64_t>& ids, std::size_t start, std::size_t length)
{
    std::string text = "[";
    for (std::size_t i = 0; i < length; ++i)
        text += (i ? ", " : "") + std::to_string(ids[start + i]);
    return text + "]";
}

template <typename T>
void dropFront(std::vector<T>& values, std::int64_t count)
{
    // The count is capped at the size, so a list shorter than the token list is emptied instead of
    // being erased past its end.
    values.erase(values.begin(), values.begin() + std::ptrdiff_t(std::min<std::size_t>(std::size_t(count), values.size())));
}

}

Result<AsrManager::StreamingWindow> AsrManager::transcribeStreamingWindow(const std::vector<float>& samples, AudioSource source,
                                                                          const std::vector<std::int64_t>& previousTokens)
{
    auto slot = decoderState(source);
    if (!slot)
        return slot.error();
    // Inference works on a copy, so a failed window leaves the source's stored state as it was.
    TdtDecoderState state = *slot.value();
    const auto n = std::int64_t(samples.size());
    std::vector<float> padded = samples;
    // A short window is filled up with zeros to the model's input size, while n still passes on
    // the true sample count. A longer window is not cut here.
    if (n < modelInputSamples)
        padded.resize(std::size_t(modelInputSamples), 0.0f);
    auto inference = executeMLInference(padded, Pass{n, std::nullopt, 0, false, 0}, state);
    if (!inference)
        return inference.error();
    *slot.value() = state;

    StreamingWindow window{std::move(inference->hypothesis.ySequence), std::move(inference->hypothesis.timestamps),
                           std::move(inference->hypothesis.tokenConfidences), inference->encoderSequenceLength};
    if (previousTokens.empty() || window.tokens.empty())
        return window;
    Deduplicated kept = removeDuplicateTokenSequence(previousTokens, window.tokens, 12);
    if (kept.removed > 0) {
        dropFront(window.frames, kept.removed);
        dropFront(window.confidences, kept.removed);
        window.tokens = std::move(kept.tokens);
    }
    return window;
}

// Tries the cheapest match first: one repeated boundary token, then a suffix of previous that
// equals a prefix of current, then a shared run near the boundary. The removed count covers the
// single token as well as a later run. With previous {5, 6, 7, 8} and current {7, 8, 9}, length 3
// fails, length 2 matches, and {9} is left with removed = 2.
AsrManager::Deduplicated AsrManager::removeDuplicateTokenSequence(const std::vector<std::int64_t>& previous,
                                                                  const std::vector<std::int64_t>& current,
                                                                  std::int64_t maxOverlap) const
{
    Deduplicated result{current, 0};
    std::vector<std::int64_t>& ids = result.tokens;
    if (!previous.empty() && !ids.empty() && previous.back() == ids.front() && repeatsAtBoundary(ids.front())) {
        ids.erase(ids.begin());
        result.removed = 1;
    }
    const auto previousCount = std::int64_t(previous.size());
    const auto currentCount = std::int64_t(ids.size());
    if (previousCount < 2 || std::min(maxOverlap, currentCount) < 2)
        return result;
    // Runs are tried from the longest down, so a short match cannot hide a longer one; 15 caps the
    // length even when maxOverlap is larger.
    const std::int64_t longest = std::min({maxOverlap, currentCount, previousCount, std::int64_t(15)});

    for (std::int64_t length = longest; length >= 2; --length) {
        if (sameRun(previous, std::size_t(previousCount - length), ids, 0, std::size_t(length))) {
            // Logged before the erase, because the text is read from ids.
            m_logger.debug("Found exact suffix-prefix overlap of length " + std::to_string(length) + ": "
                           + bracketed(ids, 0, std::size_t(length)));
            result.removed += length;
            ids.erase(ids.begin(), ids.begin() + std::ptrdiff_t(length));
            return result;
        }
    }

    // Here the run may end before the end of previous and start up to boundary - 1 tokens into
    // current. The tokens ahead of the match go too: with previous {1, 2, 3, 4}, current {9, 2, 3,
    // 5} and a boundary of at least 2, {2, 3} matches at c = 1, so three tokens are removed and
    // {5} stays.
    const std::int64_t boundary = m_config.tdtConfig.boundarySearchFrames;
    const std::int64_t firstPrevious = std::max<std::int64_t>(0, previousCount - 15);
    for (std::int64_t length = longest; length >= 2; --length) {
        for (std::int64_t p = firstPrevious; p <= previousCount - length; ++p) {
            for (std::int64_t c = 0; c < std::min(currentCount - length + 1, boundary); ++c) {
                if (!sameRun(previous, std::size_t(p), ids, std::size_t(c), std::size_t(length)))
                    continue;
                m_logger.debug("Found duplicate sequence length=" + std::to_string(length) + " at currStart=" + std::to_string(c)
                               + ": " + bracketed(previous, std::size_t(p), std::size_t(length))
                               + " (boundarySearch=" + std::to_string(boundary) + ")");
                result.removed += c + length;
                ids.erase(ids.begin(), ids.begin() + std::ptrdiff_t(c + length));
                return result;
            }
        }
    }
    return result;
}

}
