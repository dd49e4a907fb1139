#pragma once

#include "Result.h"

#include <mlrt/DictionaryFeatureProvider.h>
#include <mlrt/MultiArray.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace marlowave {

// The prediction network's memory carried between decoding calls. Copies share the two arrays.
struct TdtDecoderState {
    using Allocator = std::function<Result<mlrt::MultiArray>(const std::vector<std::int64_t>&, mlrt::ElementType)>;

    mlrt::MultiArray hiddenState;
    mlrt::MultiArray cellState;
    std::optional<std::int64_t> lastToken;
    std::optional<mlrt::MultiArray> predictorOutput;
    std::optional<std::int64_t> timeJump;

    // Zeroed [layers, 1, units] arrays from the aligned allocator; its error passes through.
    static Result<TdtDecoderState> make(std::int64_t layers = 2, std::int64_t units = 640, const Allocator& allocator = {});
    // Takes "h_out" and "c_out" from a decoder prediction where present.
    void update(const mlrt::DictionaryFeatureProvider& output);
    // Zeroes both arrays in place and forgets everything else: the state of a new one.
    void reset();
};

// Writes one value into every element.
void resetData(const mlrt::MultiArray& array, double value);
// Copies the source's elements into the receiver; both hold the same number of elements.
void copyData(const mlrt::MultiArray& receiver, const mlrt::MultiArray& source);

}
