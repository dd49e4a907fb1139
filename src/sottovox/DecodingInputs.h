#pragma once

#include "Result.h"
#include "WhisperError.h"

#include "mlrt/MultiArray.h"

#include <cstdint>
#include <vector>

namespace sottovox {

// The text decoder's external state for one run: the prompt, the token and position of the next
// prediction, the key-value caches [1, E, 1, L], the alignment rows [L, F], the one-hot update mask
// and the additive padding mask (0 visible, -10000 hidden). Advanced in place, rewound between windows.
class DecodingInputs {
public:
    static constexpr double hidden = -10000.0;

    static Result<DecodingInputs, WhisperError> make(std::int64_t embedDim, std::int64_t maxSequenceLength,
                                                     std::int64_t encoderFrames, std::vector<std::int64_t> initialPrompt);

    std::vector<std::int64_t> initialPrompt;
    mlrt::MultiArray inputIds;
    mlrt::MultiArray cacheLength;
    mlrt::MultiArray keyCache;
    mlrt::MultiArray valueCache;
    mlrt::MultiArray alignmentWeights;
    mlrt::MultiArray kvCacheUpdateMask;
    mlrt::MultiArray decoderKeyPaddingMask;
    mlrt::MultiArray prefillKeyCache;
    mlrt::MultiArray prefillValueCache;

    std::int64_t maxSequenceLength() const { return kvCacheUpdateMask.shape()[1]; }
    std::int64_t position() const { return std::int64_t(cacheLength.value(0)); }

    // Back to the state right after a prefill of s positions, for the first n positions (at most L).
    void rewindToPrefill(std::int64_t prefilledCacheSize, std::int64_t maxTokenContext) const;
    // After a step at position p: its keys and values stored, p + 1 visible and next to be written,
    // and the alignment row p + 1 when the step gave one.
    void advance(std::int64_t position, const mlrt::MultiArray& keyUpdates, const mlrt::MultiArray& valueUpdates,
                 const mlrt::MultiArray* alignmentUpdate) const;

    // Writes a run of [1, E, 1, n] keys and values into the caches from `position` on, through all strides.
    static void copyCacheUpdates(const mlrt::MultiArray& keyCache, const mlrt::MultiArray& keyUpdates,
                                 const mlrt::MultiArray& valueCache, const mlrt::MultiArray& valueUpdates,
                                 std::int64_t position);
    // Stores one step's [1, F] alignment weights as row position + 1.
    static void updateAlignmentWeights(const mlrt::MultiArray& alignmentWeights, const mlrt::MultiArray& update,
                                       std::int64_t position);

private:
    DecodingInputs() = default;
};

} // namespace sottovox
