#pragma once

#include "MultiArray.h"

#include <optional>

namespace mlrt {

// One named input or output of a model. Multi-arrays are the only kind the model families use.
class FeatureValue {
public:
    explicit FeatureValue(MultiArray array) : m_array(std::move(array)) {}

    const MultiArray& multiArray() const { return m_array; }

private:
    MultiArray m_array;
};

}
