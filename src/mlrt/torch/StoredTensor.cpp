/*
 * Checks that a strided view fits the bytes it is laid over, and turns such a view into a dense
 * row-major array of floats or doubles. make runs bytesReached and an element count check before
 * it constructs a view; the constructor itself checks nothing, so element and convert rely on
 * those checks having passed. Conversion either copies the bytes in one go or steps through the
 * indices and widens each element through double.
 */
#include "StoredTensor.h"

#include "mlrt/Float16.h"

#include <cstring>

namespace mlrt {

namespace {

constexpr size_t maxRank = 16;

// A bfloat16 is the upper half of a 32-bit float, so shifting it up gives the float exactly:
// 0x3F80 becomes 0x3F800000, which is 1.0.
float bfloat16ToFloat(uint16_t bits)
{
    const uint32_t wide = uint32_t(bits) << 16;
    float value;
    std::memcpy(&value, &wide, 4);
    return value;
}

Error bad(const std::string& what)
{
    return Error{Error::Code::corruptFile, "Tensor " + what};
}

// Goes through memcpy because an element may sit at an address that is not aligned for T.
template <typename T>
T load(const uint8_t* p)
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}

}

StoredTensor::StoredTensor(DType type, std::vector<int64_t> shape, std::vector<int64_t> strides, const uint8_t* first,
                           std::shared_ptr<const void> keepAlive)
    : m_type(type), m_shape(std::move(shape)), m_strides(std::move(strides)), m_first(first), m_keepAlive(std::move(keepAlive))
{
}

// The farthest element lies at the offset plus (extent - 1) * stride summed over the dimensions,
// which holds because negative strides are refused. Shape {2, 3} with strides {3, 1} and offset 4
// gives last = 4 + 3 + 2 = 9, so for float32 the end is (9 + 1) * 4 = 40 bytes.
Result<uint64_t> StoredTensor::bytesReached(DType type, const std::vector<int64_t>& shape,
                                            const std::vector<int64_t>& strides, int64_t elementOffset)
{
    if (shape.size() != strides.size() || shape.size() > maxRank)
        return bad("has a shape and strides that do not match");
    if (elementOffset < 0)
        return bad("starts before its storage");
    bool empty = false;
    uint64_t last = uint64_t(elementOffset);
    for (size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] < 0 || strides[i] < 0)
            return bad("has a negative size or stride");
        uint64_t reach = 0;
        // A zero extent must not reach the subtraction below, where extent - 1 would wrap. The
        // loop still goes on, so later dimensions are checked for negative values too.
        if (shape[i] == 0)
            empty = true;
        else if (__builtin_mul_overflow(uint64_t(shape[i]) - 1, uint64_t(strides[i]), &reach) ||
                 __builtin_add_overflow(last, reach, &last))
            return bad("reaches beyond any storage");
    }
    uint64_t end = 0;
    if (!empty && (__builtin_add_overflow(last, 1, &last) || __builtin_mul_overflow(last, uint64_t(elementSize(type)), &end)))
        return bad("reaches beyond any storage");
    return end;
}

Result<StoredTensor> StoredTensor::make(DType type, std::vector<int64_t> shape, std::vector<int64_t> strides,
                                        int64_t elementOffset, const uint8_t* base, size_t bytes,
                                        std::shared_ptr<const void> keepAlive)
{
    Result<uint64_t> reached = bytesReached(type, shape, strides, elementOffset);
    if (!reached)
        return reached.error();
    if (reached.value() > bytes)
        return bad("reaches past the end of its storage");
    // A zero stride repeats elements: a few stored bytes could stand for more values than memory holds.
    int64_t count = 1;
    // bytesReached has already refused negative extents, so count stays non-negative and the cast
    // below keeps its value. For example, shape {1000} with stride {0} over one float32 reaches
    // only 4 bytes but counts 1000 elements against 1 stored.
    for (int64_t extent : shape)
        if (__builtin_mul_overflow(count, extent, &count))
            return bad("has too many elements");
    if (uint64_t(count) > bytes / elementSize(type))
        return bad("has more elements than its storage holds");
    // An empty view passes the checks with an offset beyond its storage, so its pointer stays at
    // base instead of moving out of range.
    const uint8_t* first = reached.value() == 0 ? base : base + uint64_t(elementOffset) * elementSize(type);
    return StoredTensor(type, std::move(shape), std::move(strides), first, std::move(keepAlive));
}

// Works from the last dimension to the first, each stride being the product of the extents after
// it: shape {2, 3, 4} gives {12, 4, 1}. An empty shape gives no strides.
std::vector<int64_t> StoredTensor::contiguousStrides(const std::vector<int64_t>& shape)
{
    std::vector<int64_t> strides(shape.size(), 1);
    for (size_t i = shape.size(); i-- > 1;)
        strides[i - 1] = strides[i] * shape[i];
    return strides;
}

size_t StoredTensor::elementSize(DType type)
{
    switch (type) {
    case DType::float64:
    case DType::int64:
        return 8;
    case DType::float32:
    case DType::int32:
        return 4;
    case DType::float16:
    case DType::bfloat16:
    case DType::int16:
        return 2;
    case DType::int8:
    case DType::uint8:
    case DType::boolean:
        return 1;
    }
    return 1;
}

const char* StoredTensor::typeName(DType type)
{
    switch (type) {
    case DType::float64: return "float64";
    case DType::float32: return "float32";
    case DType::float16: return "float16";
    case DType::bfloat16: return "bfloat16";
    case DType::int64: return "int64";
    case DType::int32: return "int32";
    case DType::int16: return "int16";
    case DType::int8: return "int8";
    case DType::uint8: return "uint8";
    case DType::boolean: return "bool";
    }
    return "unknown";
}

// A shape without dimensions is a scalar and counts as one element; a zero extent makes the count
// 0.
int64_t StoredTensor::elementCount() const
{
    int64_t count = 1;
    for (int64_t extent : m_shape)
        count *= extent;
    return count;
}

std::string StoredTensor::shapeText() const
{
    std::string text = "[";
    for (size_t i = 0; i < m_shape.size(); ++i)
        text += (i ? ", " : "") + std::to_string(m_shape[i]);
    return text + "]";
}

// The offset counts elements from m_first, which already includes the view's own offset. Double
// holds all of these types exactly except int64, whose values beyond 2^53 may be rounded.
double StoredTensor::element(int64_t offset) const
{
    const uint8_t* p = m_first + uint64_t(offset) * elementSize(m_type);
    switch (m_type) {
    case DType::float64: return load<double>(p);
    case DType::float32: return load<float>(p);
    case DType::float16: return halfToFloat(load<uint16_t>(p));
    case DType::bfloat16: return bfloat16ToFloat(load<uint16_t>(p));
    case DType::int64: return double(load<int64_t>(p));
    case DType::int32: return load<int32_t>(p);
    case DType::int16: return load<int16_t>(p);
    case DType::int8: return load<int8_t>(p);
    case DType::uint8: return load<uint8_t>(p);
    case DType::boolean: return *p ? 1.0 : 0.0;
    }
    return 0.0;
}

template <typename T>
std::vector<T> StoredTensor::convert() const
{
    const int64_t count = elementCount();
    std::vector<T> values(size_t(count > 0 ? count : 0));
    if (values.empty())
        return values;
    // The plain copy needs the stored type itself to match, not just its size: an int32 is as wide
    // as a float but its bits mean something else. Other layouts and types take the loop below.
    if (m_strides == contiguousStrides(m_shape) && elementSize(m_type) == sizeof(T) &&
        m_type == (sizeof(T) == 4 ? DType::float32 : DType::float64)) {
        std::memcpy(values.data(), m_first, values.size() * sizeof(T));
        return values;
    }
    // The index counts like an odometer: the last dimension moves fastest, and one that reaches
    // its extent returns to 0 and carries into the dimension before it. Shape {2, 3} with strides
    // {1, 2}, a transposed matrix, visits offsets 0, 2, 4, 1, 3, 5.
    std::vector<int64_t> index(m_shape.size(), 0);
    for (size_t n = 0; n < values.size(); ++n) {
        int64_t offset = 0;
        for (size_t d = 0; d < index.size(); ++d)
            offset += index[d] * m_strides[d];
        values[n] = T(element(offset));
        for (size_t d = index.size(); d-- > 0;) {
            if (++index[d] < m_shape[d])
                break;
            index[d] = 0;
        }
    }
    return values;
}

std::vector<float> StoredTensor::toFloat() const
{
    return convert<float>();
}

std::vector<double> StoredTensor::toDouble() const
{
    return convert<double>();
}

}
