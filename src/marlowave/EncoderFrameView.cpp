/*
 * Gives frame-by-frame access to an encoder output without rearranging it. make checks the shape
 * and element type, works out which axis is time and which is hidden, and stores the strides and
 * the frame count; copyFrame then finds a frame by pointer arithmetic alone. The base pointer
 * refers to the storage of the array passed to make, which must stay alive while frames are
 * copied.
 */
#include "EncoderFrameView.h"

#include "ASRError.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace marlowave {

std::string bracketedShape(const std::vector<std::int64_t>& shape)
{
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i)
        text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

Result<EncoderFrameView> EncoderFrameView::make(const mlrt::MultiArray& encoderOutput, std::int64_t validLength,
                                                std::int64_t hiddenSize)
{
    const auto& shape = encoderOutput.shape();
    if (shape.size() != 3)
        return ASRError::processingFailed("Invalid encoder output shape: " + bracketedShape(shape));
    if (shape[0] != 1)
        return ASRError::processingFailed("Unsupported batch dimension: " + std::to_string(shape[0]));
    EncoderFrameView view;
    // Axis 1 is tried first, so a square output with both axes equal to hiddenSize is read as [1,
    // H, T].
    if (shape[1] == hiddenSize) {
        view.hiddenAxis = 1;
        view.timeAxis = 2;
    } else if (shape[2] == hiddenSize) {
        view.hiddenAxis = 2;
        view.timeAxis = 1;
    } else {
        return ASRError::processingFailed("Encoder hidden size mismatch: " + bracketedShape(shape));
    }
    view.timeStride = encoderOutput.strides()[std::size_t(view.timeAxis)];
    view.hiddenStride = encoderOutput.strides()[std::size_t(view.hiddenAxis)];
    // Frames past validLength are out of reach: with T = 188 and validLength 150, indexes 0 to 149
    // are accepted. Zero or a negative length fails below.
    view.count = std::min(shape[std::size_t(view.timeAxis)], validLength);
    if (view.count < 1)
        return ASRError::processingFailed("Encoder output has no frames");
    if (encoderOutput.type() != mlrt::ElementType::float32)
        return ASRError::processingFailed("Unsupported encoder output type: " + std::string(mlrt::elementTypeName(encoderOutput.type())));
    view.array = encoderOutput;
    view.basePointer = static_cast<const float*>(encoderOutput.data());
    // The data pointer is element 0 whatever the strides' signs, so frames need no extra anchoring.
    view.timeBaseOffset = 0;
    view.hiddenSize = hiddenSize;
    return view;
}

Status EncoderFrameView::copyFrame(std::int64_t index, float* destination, std::int64_t destinationStride) const
{
    // A default-constructed view has count 0, so it is refused here before its null pointer is
    // used.
    if (index < 0 || index >= count)
        return ASRError::processingFailed("Encoder frame index out of range: " + std::to_string(index));
    // Strides count floats, not bytes. For a packed [1, 1024, 188] the time stride is 1 and the
    // hidden stride 188, so value 2 of frame 3 sits at 3 + 2 * 188 = 379.
    const float* source = basePointer + index * timeStride + timeBaseOffset;
    if (hiddenStride == 0)
        return ASRError::processingFailed("Invalid hidden stride: 0");
    if (!std::in_range<std::int32_t>(hiddenSize))
        return ASRError::processingFailed("Hidden size exceeds supported range");
    if (!std::in_range<std::int32_t>(hiddenStride))
        return ASRError::processingFailed("Hidden stride exceeds supported range");
    if (!std::in_range<std::int32_t>(destinationStride))
        return ASRError::processingFailed("Destination stride exceeds supported range");
    if (hiddenStride == 1 && destinationStride == 1) {
        // memmove allows the two ranges to overlap.
        if (source != destination)
            std::memmove(destination, source, std::size_t(hiddenSize) * sizeof(float));
        return std::nullopt;
    }
    for (std::int64_t i = 0; i < hiddenSize; ++i)
        destination[i * destinationStride] = source[i * hiddenStride];
    return std::nullopt;
}

}
