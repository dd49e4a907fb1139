/*
 * Creates, refreshes and clears the recurrent state that the decoder network reads and writes.
 * Array handles share their storage, so zeroing in place is visible through each copy of a state,
 * while an update replaces the handles themselves. The fill and copy helpers take a fast path for
 * contiguous float32 data and otherwise go element by element.
 */
#include "TdtDecoderState.h"

#include "ANEOptimizer.h"

#include <algorithm>
#include <cstring>

namespace marlowave {

Result<TdtDecoderState> TdtDecoderState::make(std::int64_t layers, std::int64_t units, const Allocator& allocator)
{
    // An empty function object selects the default allocator, so callers can pass their own to
    // control or fail the allocation.
    const Allocator allocate = allocator ? allocator : Allocator(&ANEOptimizer::createAlignedArray);
    const std::vector<std::int64_t> shape{layers, 1, units};
    auto hidden = allocate(shape, mlrt::ElementType::float32);
    if (!hidden)
        return hidden.error();
    auto cell = allocate(shape, mlrt::ElementType::float32);
    if (!cell)
        return cell.error();
    resetData(hidden.value(), 0);
    resetData(cell.value(), 0);
    TdtDecoderState state;
    state.hiddenState = hidden.value();
    state.cellState = cell.value();
    return state;
}

void TdtDecoderState::update(const mlrt::DictionaryFeatureProvider& output)
{
    // An output missing from the prediction leaves the previous array in place.
    if (auto hidden = output.multiArray("h_out"))
        hiddenState = *hidden;
    if (auto cell = output.multiArray("c_out"))
        cellState = *cell;
}

void TdtDecoderState::reset()
{
    resetData(hiddenState, 0);
    resetData(cellState, 0);
    lastToken.reset();
    predictorOutput.reset();
    timeJump.reset();
}

void resetData(const mlrt::MultiArray& array, double value)
{
    if (array.type() == mlrt::ElementType::float32 && array.isContiguous()) {
        auto* data = static_cast<float*>(array.data());
        std::fill(data, data + array.count(), float(value));
        return;
    }
    // Other element types and strided layouts go through setValue, which handles the conversion
    // and the offsets.
    for (std::int64_t i = 0; i < array.count(); ++i)
        array.setValue(i, value);
}

void copyData(const mlrt::MultiArray& receiver, const mlrt::MultiArray& source)
{
    if (receiver.type() == mlrt::ElementType::float32 && source.type() == mlrt::ElementType::float32
        && receiver.isContiguous() && source.isContiguous()) {
        // memmove allows the two arrays to overlap or be the same storage.
        std::memmove(receiver.data(), source.data(), std::size_t(receiver.count()) * sizeof(float));
        return;
    }
    for (std::int64_t i = 0; i < receiver.count(); ++i)
        receiver.setValue(i, source.value(i));
}

}
