#pragma once

#include "Result.h"

#include <mlrt/MultiArray.h>

#include <cstdint>

namespace marlowave {

// A checked, strided read-only view of the encoder output, [1, H, T] or [1, T, H], limited to the
// valid frames; one frame is copied per decoding step straight from raw storage.
class EncoderFrameView {
public:
    static Result<EncoderFrameView> make(const mlrt::MultiArray& encoderOutput, std::int64_t validLength,
                                         std::int64_t hiddenSize = 1024);

    Status copyFrame(std::int64_t index, float* destination, std::int64_t destinationStride) const;

    std::int64_t hiddenSize = 0;
    std::int64_t count = 0;
    mlrt::MultiArray array;
    int timeAxis = 0;
    int hiddenAxis = 0;
    std::int64_t timeStride = 0;
    std::int64_t hiddenStride = 0;
    std::int64_t timeBaseOffset = 0;
    const float* basePointer = nullptr;
};

// "[1, 1024, 188]": the form shapes take in messages.
std::string bracketedShape(const std::vector<std::int64_t>& shape);

}
