#pragma once

#include "FeatureDescription.h"
#include "FeatureProvider.h"
#include "MultiArray.h"
#include "Result.h"

#include <ggml.h>

namespace mlrt {

// Moving prediction inputs into graph tensors and results out of them.
namespace TensorCopy {

// The provider's array for a described input: present, a multi-array, and of the described shape.
Result<MultiArray> requireInput(const FeatureProvider& inputs, const FeatureDescription& description);

// Writes every element of the array, read through its strides, into a contiguous f32, f16 or i32 buffer
// of the same element count, converting types on the way.
void toBuffer(const MultiArray& source, void* destination, ggml_type destinationType);
inline void toTensor(const MultiArray& source, ggml_tensor* destination)
{
    toBuffer(source, destination->data, destination->type);
}

// A new contiguous array of the described shape and type holding a contiguous f32 or f16 buffer.
Result<MultiArray> fromBuffer(const void* source, ggml_type sourceType, const FeatureDescription& description);
inline Result<MultiArray> fromTensor(const ggml_tensor* source, const FeatureDescription& description)
{
    return fromBuffer(source->data, source->type, description);
}

}

}
