/*
 * The decoder's input arrays are allocated here and kept in step with its position in the token
 * sequence. A run starts from make or rewindToPrefill, and advance then stores each step's cache
 * updates and moves the masks on by one slot. The methods are const because they write into the
 * arrays' storage and leave the members themselves in place. Neither rewinding nor advancing
 * clears old cache contents; the padding mask is what hides slots not yet reached.
 */
#include "DecodingInputs.h"

#include <algorithm>
#include <cstring>

namespace sottovox {

namespace {

using mlrt::ElementType;
using mlrt::MultiArray;

// One element from an offset of one array to an offset of another, converting only when types differ.
void copyElement(const MultiArray& to, std::int64_t toOffset, const MultiArray& from, std::int64_t fromOffset)
{
    const size_t size = mlrt::elementSize(to.type());
    auto* target = static_cast<char*>(to.data()) + toOffset * std::int64_t(size);
    // Offsets count elements, not bytes, so each side is scaled by its own element size.
    const auto* source = static_cast<const char*>(from.data()) + fromOffset * std::int64_t(mlrt::elementSize(from.type()));
    if (to.type() == from.type()) {
        std::memcpy(target, source, size);
        return;
    }
    // Each element is wrapped as a one-element array so that the array class does the conversion.
    // The const_cast only satisfies wrap; the source is just read.
    MultiArray one = MultiArray::wrap(const_cast<char*>(source), {1}, from.type()).value();
    MultiArray::wrap(target, {1}, to.type()).value().setValue(0, one.value(0));
}

} // namespace

Result<DecodingInputs, WhisperError> DecodingInputs::make(std::int64_t embedDim, std::int64_t maxSequenceLength,
                                                          std::int64_t encoderFrames, std::vector<std::int64_t> initialPrompt)
{
    const std::int64_t e = embedDim, l = maxSequenceLength, f = encoderFrames;
    if (e <= 0 || l <= 0 || f <= 0)
        return WhisperError(WhisperError::Kind::prepareDecoderInputsFailed, "The decoder's dimensions are not positive");
    // Pairing a member pointer with a shape and type lets one loop allocate every array and stop
    // at the first failure.
    struct Spec {
        MultiArray DecodingInputs::*field;
        std::vector<std::int64_t> shape;
        ElementType type;
    };
    const Spec specs[] = {{&DecodingInputs::inputIds, {1}, ElementType::int32},
                          {&DecodingInputs::cacheLength, {1}, ElementType::int32},
                          {&DecodingInputs::keyCache, {1, e, 1, l}, ElementType::float16},
                          {&DecodingInputs::valueCache, {1, e, 1, l}, ElementType::float16},
                          {&DecodingInputs::alignmentWeights, {l, f}, ElementType::float16},
                          {&DecodingInputs::kvCacheUpdateMask, {1, l}, ElementType::int32},
                          {&DecodingInputs::decoderKeyPaddingMask, {1, l}, ElementType::float16},
                          {&DecodingInputs::prefillKeyCache, {1, e, 1, l}, ElementType::float16},
                          {&DecodingInputs::prefillValueCache, {1, e, 1, l}, ElementType::float16}};
    DecodingInputs inputs;
    for (const Spec& spec : specs) {
        auto array = MultiArray::make(spec.shape, spec.type);
        if (!array)
            return WhisperError(WhisperError::Kind::initializationError, array.error().message);
        inputs.*spec.field = array.value();
    }
    // Every slot is hidden first, then slot 0 is opened and marked as the one to update, which
    // matches a rewind to a prefill of 0.
    inputs.decoderKeyPaddingMask.fill(hidden);
    inputs.kvCacheUpdateMask.setValue(0, 1);
    inputs.decoderKeyPaddingMask.setValue(0, 0);
    inputs.initialPrompt = std::move(initialPrompt);
    return inputs;
}

void DecodingInputs::rewindToPrefill(std::int64_t prefilledCacheSize, std::int64_t maxTokenContext) const
{
    cacheLength.setValue(0, double(prefilledCacheSize));
    // Clamping keeps the loop inside the masks when the context asked for is longer than the
    // sequence.
    const std::int64_t n = std::min(maxTokenContext, maxSequenceLength());
    for (std::int64_t q = 0; q < n; ++q) {
        // The slot about to be written is visible as well, hence <=. With a prefill of 3, slots 0
        // to 3 are open and only slot 3 is marked for update.
        decoderKeyPaddingMask.setValueAt({0, q}, q <= prefilledCacheSize ? 0.0 : hidden);
        kvCacheUpdateMask.setValueAt({0, q}, q == prefilledCacheSize ? 1 : 0);
    }
}

// After position 3, the updates sit in cache slot 3, slot 4 is visible and carries the update
// mark, and slot 3 has lost it. The cacheLength input is not touched, so moving it on is left to
// the caller.
void DecodingInputs::advance(std::int64_t position, const MultiArray& keyUpdates, const MultiArray& valueUpdates,
                             const MultiArray* alignmentUpdate) const
{
    copyCacheUpdates(keyCache, keyUpdates, valueCache, valueUpdates, position);
    // At the last position there is no next slot to open, so the mark is only removed.
    if (position + 1 < maxSequenceLength()) {
        decoderKeyPaddingMask.setValueAt({0, position + 1}, 0.0);
        kvCacheUpdateMask.setValueAt({0, position + 1}, 1);
    }
    kvCacheUpdateMask.setValueAt({0, position}, 0);
    if (alignmentUpdate)
        updateAlignmentWeights(alignmentWeights, *alignmentUpdate, position);
}

void DecodingInputs::copyCacheUpdates(const MultiArray& keyCache, const MultiArray& keyUpdates, const MultiArray& valueCache,
                                      const MultiArray& valueUpdates, std::int64_t position)
{
    const std::int64_t embed = keyCache.shape()[1];
    // The run is cut at the end of the cache: with length 448 and position 447, one slot is copied
    // however many the update holds. It is measured on the keys alone, so the value arrays must be
    // at least as long.
    const std::int64_t run = std::min(keyUpdates.shape()[3], keyCache.shape()[3] - position);
    // Strides are read from each array because their memory layouts may differ, for instance
    // through row padding.
    const auto& ks = keyCache.strides();
    const auto& vs = valueCache.strides();
    const auto& us = keyUpdates.strides();
    const auto& uvs = valueUpdates.strides();
    // When all four arrays are float16, values are moved as raw 16-bit patterns with no
    // conversion; one array of another type sends both copies through the slower route.
    const bool halves = keyCache.type() == ElementType::float16 && keyUpdates.type() == ElementType::float16 &&
                        valueCache.type() == ElementType::float16 && valueUpdates.type() == ElementType::float16;
    for (std::int64_t e = 0; e < embed; ++e) {
        for (std::int64_t i = 0; i < run; ++i) {
            // With strides of 8 for the embedding and 1 for the sequence, e = 2 and position 3
            // give offset 2 * 8 + 3 = 19.
            const std::int64_t keyAt = e * ks[1] + (position + i) * ks[3];
            const std::int64_t valueAt = e * vs[1] + (position + i) * vs[3];
            const std::int64_t keyFrom = e * us[1] + i * us[3];
            const std::int64_t valueFrom = e * uvs[1] + i * uvs[3];
            if (halves) {
                static_cast<uint16_t*>(keyCache.data())[keyAt] = static_cast<const uint16_t*>(keyUpdates.data())[keyFrom];
                static_cast<uint16_t*>(valueCache.data())[valueAt] = static_cast<const uint16_t*>(valueUpdates.data())[valueFrom];
            } else {
                copyElement(keyCache, keyAt, keyUpdates, keyFrom);
                copyElement(valueCache, valueAt, valueUpdates, valueFrom);
            }
        }
    }
}

void DecodingInputs::updateAlignmentWeights(const MultiArray& alignmentWeights, const MultiArray& update, std::int64_t position)
{
    // Weights from position p go to row p + 1, so row 0 is never written here, and the last
    // position has no row and is skipped.
    const std::int64_t row = position + 1;
    if (row >= alignmentWeights.shape()[0])
        return;
    const std::int64_t columns = std::min(alignmentWeights.shape()[1], update.shape().back());
    const auto& to = alignmentWeights.strides();
    // Only the last dimension of the update is walked, starting from its first element.
    const std::int64_t step = update.strides().back();
    for (std::int64_t j = 0; j < columns; ++j)
        copyElement(alignmentWeights, row * to[0] + j * to[1], update, j * step);
}

} // namespace sottovox
