/*
 * Checks prediction inputs against their descriptions and moves elements between strided arrays
 * and contiguous tensor buffers. Everything goes through toBuffer, which cuts the source into rows
 * and hands each to copyRow, where the cheapest conversion is chosen. Results take the same path
 * in the other direction: fromBuffer wraps the tensor's memory as an array and copies it into a
 * newly made one. Buffer sizes are not passed along, so the caller must provide room for every
 * element.
 */
#include "TensorCopy.h"

#include "Float16.h"
#include "ShapeText.h"

#include <algorithm>
#include <cstring>

namespace mlrt::TensorCopy {

namespace {

// Anything but f16 and i32 is taken for float32, so buffers passed here must hold one of those
// three types.
ElementType elementTypeOf(ggml_type type)
{
    switch (type) {
    case GGML_TYPE_F16:
        return ElementType::float16;
    case GGML_TYPE_I32:
        return ElementType::int32;
    default:
        return ElementType::float32;
    }
}

// One row of the source (its last dimension) into the destination, converted element by element
// unless both sides already agree.
void copyRow(const MultiArray& source, int64_t offset, int64_t length, int64_t stride, char* destination,
             ElementType destinationType)
{
    const size_t size = elementSize(source.type());
    const char* from = static_cast<const char*>(source.data()) + offset * int64_t(size);
    // Adjacent elements of the same type need no conversion, so the row is copied as bytes.
    if (stride == 1 && source.type() == destinationType) {
        std::memcpy(destination, from, size_t(length) * size);
        return;
    }
    if (stride == 1 && source.type() == ElementType::float16 && destinationType == ElementType::float32) {
        ggml_fp16_to_fp32_row(reinterpret_cast<const ggml_fp16_t*>(from), reinterpret_cast<float*>(destination), length);
        return;
    }
    // The general path for strided rows and other type pairs. A double holds every int32, half and
    // float value exactly, so passing through it loses nothing before the final conversion.
    for (int64_t j = 0; j < length; ++j) {
        const int64_t at = offset + j * stride;
        double value = 0;
        switch (source.type()) {
        case ElementType::float16:
            value = halfToFloat(static_cast<const uint16_t*>(source.data())[at]);
            break;
        case ElementType::float32:
            value = static_cast<const float*>(source.data())[at];
            break;
        case ElementType::float64:
            value = static_cast<const double*>(source.data())[at];
            break;
        case ElementType::int32:
            value = static_cast<const int32_t*>(source.data())[at];
            break;
        }
        switch (destinationType) {
        case ElementType::float16:
            reinterpret_cast<uint16_t*>(destination)[j] = floatToHalf(float(value));
            break;
        case ElementType::int32:
            // Converting a double outside the int32 range is undefined, hence the clamp first: 3e9
            // is stored as 2147483647. Fractions are cut toward zero, so 2.9 becomes 2.
            reinterpret_cast<int32_t*>(destination)[j] = int32_t(std::clamp(value, -2147483648.0, 2147483647.0));
            break;
        // elementTypeOf never yields float64, so what remains here is float32.
        default:
            reinterpret_cast<float*>(destination)[j] = float(value);
            break;
        }
    }
}

// Equal shapes, where a described dimension of variable extent takes any length.
bool fitsShape(const std::vector<int64_t>& actual, const std::vector<int64_t>& described)
{
    // The number of dimensions must agree even where extents are variable; this also keeps the
    // indexing below in range.
    if (actual.size() != described.size())
        return false;
    for (size_t i = 0; i < actual.size(); ++i)
        if (described[i] != FeatureDescription::variableExtent && described[i] != actual[i])
            return false;
    return true;
}

}

Result<MultiArray> requireInput(const FeatureProvider& inputs, const FeatureDescription& description)
{
    std::optional<FeatureValue> value = inputs.featureValue(description.name);
    if (!value)
        return Error{Error::Code::invalidInput, "The input \"" + description.name + "\" is missing"};
    const MultiArray& array = value->multiArray();
    if (!fitsShape(array.shape(), description.shape))
        return Error{Error::Code::invalidInput, "The input \"" + description.name + "\" has shape " + shapeText(array.shape()) +
                                                    ", the model takes " + shapeText(description.shape)};
    // The returned array is a handle on the provider's memory; no elements are copied yet.
    return array;
}

void toBuffer(const MultiArray& source, void* destination, ggml_type destinationType)
{
    const ElementType type = elementTypeOf(destinationType);
    const std::vector<int64_t>& shape = source.shape();
    // Rows run along the innermost dimension longer than one, so [1, n, 1] is one strided row, not n.
    size_t rowDimension = shape.empty() ? 0 : shape.size() - 1;
    // With shape [1, 80, 1] this moves from dimension 2 to 1, giving one row of 80. If every
    // extent is one it stops at dimension 0, with a row of one element.
    while (rowDimension > 0 && shape[rowDimension] == 1)
        --rowDimension;
    // An empty shape has no dimension to index, so it gets a row length and stride of 1.
    const int64_t rowLength = shape.empty() ? 1 : shape[rowDimension];
    const int64_t rowStride = shape.empty() ? 1 : source.strides()[rowDimension];
    // A zero row length would divide by zero; such an array has no elements, so nothing is
    // written.
    const int64_t rows = rowLength == 0 ? 0 : source.count() / rowLength;
    char* out = static_cast<char*>(destination);
    for (int64_t row = 0; row < rows; ++row) {
        // Every dimension after the row's has extent one, so row * rowLength is the row-major
        // index of its first element. In shape [2, 3], row 1 starts at element 3, which
        // offsetOfElement turns into a memory offset through the strides.
        copyRow(source, source.offsetOfElement(row * rowLength), rowLength, rowStride, out, type);
        out += rowLength * int64_t(elementSize(type));
    }
}

Result<MultiArray> fromBuffer(const void* source, ggml_type sourceType, const FeatureDescription& description)
{
    Result<MultiArray> made = MultiArray::make(description.shape, description.type);
    if (!made)
        return made;
    // The wrapper has no deleter, so it only borrows the buffer, and the const_cast is needed only
    // because wrap takes a mutable pointer: toBuffer just reads through it. The returned array
    // owns separate memory and stays valid when the tensor is overwritten.
    Result<MultiArray> wrapped = MultiArray::wrap(const_cast<void*>(source), description.shape, elementTypeOf(sourceType));
    if (!wrapped)
        return wrapped;
    toBuffer(wrapped.value(), made.value().data(), description.type == ElementType::float16 ? GGML_TYPE_F16
                                                   : description.type == ElementType::int32 ? GGML_TYPE_I32
                                                                                             : GGML_TYPE_F32);
    return made;
}

}
