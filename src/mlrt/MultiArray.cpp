/*
 * Implements a typed array of any shape as a pointer, a shape and strides over reference-counted
 * storage. make allocates zeroed memory, wrap adopts a caller's, and view describes part of an
 * existing array while sharing its storage. Element access turns a logical position or an index
 * into an offset counted in elements, then read and write convert between the stored type and
 * double. Copies and views see each other's writes, and nothing here locks the elements.
 */
#include "MultiArray.h"

#include "Float16.h"
#include "ArrayPages.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace mlrt {

namespace {

// Starts at 1 because storageId() returns 0 for an array without storage.
std::atomic<uint64_t> nextStorageId{1};

Error arrayError(std::string message)
{
    return Error{Error::Code::invalidArray, std::move(message)};
}

// From this size on, arrays are mapped pages rather than heap blocks.
constexpr size_t largeArrayBytes = 256 * 1024;

Error outOfMemory(size_t bytes)
{
    return Error{Error::Code::outOfMemory, "Out of memory for a multi-array of " + std::to_string(bytes) + " bytes"};
}

bool validShape(const std::vector<int64_t>& shape)
{
    int64_t count = 1;
    for (int64_t extent : shape) {
        // Dividing tests the product before it can overflow. The factor 16 leaves room for turning
        // the element count into bytes, as the widest type here takes 8. A zero extent is kept out
        // of the division.
        if (extent < 0 || (extent > 0 && count > std::numeric_limits<int64_t>::max() / 16 / extent))
            return false;
        count *= extent;
    }
    return true;
}

}

// The memory under one or more arrays, with the deleter that frees it when the last one goes.
struct MultiArray::Storage {
    void* base = nullptr;
    Deleter deleter;
    uint64_t id = nextStorageId++;

    ~Storage()
    {
        // Empty when wrap was given no deleter, so the memory stays the caller's, and also when
        // make fails to allocate, as it sets the deleter only afterwards.
        if (deleter)
            deleter(base);
    }
};

std::vector<int64_t> MultiArray::contiguousStrides(const std::vector<int64_t>& shape)
{
    // In elements, last dimension fastest: shape {2, 3, 4} gives {12, 4, 1}. A zero extent counts
    // as 1 so that the strides before it do not become 0.
    std::vector<int64_t> strides(shape.size(), 1);
    for (size_t i = shape.size(); i-- > 1;)
        strides[i - 1] = strides[i] * std::max<int64_t>(shape[i], 1);
    return strides;
}

Result<MultiArray> MultiArray::make(std::vector<int64_t> shape, ElementType type)
{
    if (!validShape(shape))
        return arrayError("A multi-array shape must have non-negative dimensions of a sane size");
    MultiArray array;
    array.m_type = type;
    array.m_strides = contiguousStrides(shape);
    array.m_shape = std::move(shape);
    // Rounded up to a multiple of 64, as aligned_alloc is asked for that alignment: 100 floats
    // take 448 bytes instead of 400. An empty array still gets 64 bytes and so a real pointer.
    const size_t bytes = std::max<size_t>(64, (size_t(array.count()) * elementSize(type) + 63) / 64 * 64);
    array.m_storage = std::make_shared<Storage>();
    if (bytes >= largeArrayBytes) {
        // Straight from the kernel, zeroed, and given back whole: window-sized arrays made and dropped
        // for every window would otherwise leave the heap in pieces that it never returns.
        void* memory = ArrayPages::take(bytes);
        if (!memory)
            return outOfMemory(bytes);
        array.m_storage->base = memory;
        // Carries the size along, since giving pages back needs it while free() does not.
        array.m_storage->deleter = [bytes](void* p) { ArrayPages::give(p, bytes); };
    } else {
        void* memory = std::aligned_alloc(64, bytes);
        if (!memory)
            return outOfMemory(bytes);
        std::memset(memory, 0, bytes);
        array.m_storage->base = memory;
        array.m_storage->deleter = [](void* p) { std::free(p); };
    }
    array.m_data = array.m_storage->base;
    return array;
}

Result<MultiArray> MultiArray::wrap(void* data, std::vector<int64_t> shape, ElementType type,
                                    std::vector<int64_t> strides, Deleter deleter)
{
    // On each error return the deleter has not run, so the caller still owns the memory. No byte
    // size is passed in, so the caller must make sure that shape and strides stay inside it.
    if (!data)
        return arrayError("A multi-array needs memory");
    if (!validShape(shape))
        return arrayError("A multi-array shape must have non-negative dimensions of a sane size");
    if (strides.empty())
        strides = contiguousStrides(shape);
    if (strides.size() != shape.size())
        return arrayError("A multi-array needs one stride per dimension");
    MultiArray array;
    array.m_type = type;
    array.m_shape = std::move(shape);
    array.m_strides = std::move(strides);
    array.m_storage = std::make_shared<Storage>();
    array.m_storage->base = data;
    array.m_storage->deleter = std::move(deleter);
    array.m_data = data;
    return array;
}

Result<MultiArray> MultiArray::view(std::vector<int64_t> shape, int64_t elementOffset, std::vector<int64_t> strides) const
{
    if (!validShape(shape))
        return arrayError("A view's shape must have non-negative dimensions of a sane size");
    // Empty strides mean a packed view, not this array's own strides: a {2, 3} window of a packed
    // {4, 6} array has to pass {6, 1}.
    if (strides.empty())
        strides = contiguousStrides(shape);
    if (strides.size() != shape.size())
        return arrayError("A view needs one stride per dimension");
    MultiArray result;
    result.m_storage = m_storage;
    result.m_type = m_type;
    result.m_shape = std::move(shape);
    result.m_strides = std::move(strides);
    result.m_data = static_cast<char*>(m_data) + elementOffset * int64_t(elementSize(m_type));

    // Bounded by the elements this array reaches, not by the memory under it.
    const auto [lowest, highest] = span();
    const auto [viewLowest, viewHighest] = result.span();
    if (result.count() > 0 && (elementOffset + viewLowest < lowest || elementOffset + viewHighest > highest))
        return arrayError("The view reaches outside the array it shares memory with");
    return result;
}

int64_t MultiArray::count() const
{
    // An empty shape counts as one element, a scalar; a zero extent makes the count 0.
    int64_t count = 1;
    for (int64_t extent : m_shape)
        count *= extent;
    return count;
}

bool MultiArray::isContiguous() const
{
    // Compares strides exactly, so shape {1, 4} with strides {9, 1} is not contiguous though its
    // elements lie side by side.
    return m_strides == contiguousStrides(m_shape);
}

uint64_t MultiArray::storageId() const
{
    return m_storage ? m_storage->id : 0;
}

int64_t MultiArray::linearOffset(const std::vector<int64_t>& index) const
{
    int64_t offset = 0;
    // Missing trailing indices count as 0 and surplus ones are ignored: {1, 2} with strides {12,
    // 4, 1} gives 20. Indices are not checked against the shape.
    for (size_t k = 0; k < index.size() && k < m_strides.size(); ++k)
        offset += index[k] * m_strides[k];
    return offset;
}

int64_t MultiArray::offsetOfElement(int64_t i) const
{
    int64_t offset = 0;
    // Peels off the index of each dimension from the last to the first. With shape {2, 3} and
    // strides {1, 2}, element 4 has index {1, 1} and lies at offset 3.
    for (size_t k = m_shape.size(); k-- > 0;) {
        const int64_t extent = std::max<int64_t>(m_shape[k], 1);
        offset += (i % extent) * m_strides[k];
        i /= extent;
    }
    return offset;
}

std::pair<int64_t, int64_t> MultiArray::span() const
{
    int64_t lowest = 0;
    int64_t highest = 0;
    for (size_t k = 0; k < m_shape.size(); ++k) {
        // Strides may be negative, so each dimension extends one end or the other: shape {3, 2}
        // with strides {-4, 1} gives -8 and 1. Both ends are inclusive.
        const int64_t reach = (m_shape[k] - 1) * m_strides[k];
        (reach < 0 ? lowest : highest) += reach;
    }
    return {lowest, highest};
}

double MultiArray::read(int64_t offset) const
{
    // The offset counts elements of the stored type from m_data and may be negative in a view with
    // negative strides.
    switch (m_type) {
    case ElementType::float16:
        return halfToFloat(static_cast<const uint16_t*>(m_data)[offset]);
    case ElementType::float32:
        return static_cast<const float*>(m_data)[offset];
    case ElementType::float64:
        return static_cast<const double*>(m_data)[offset];
    case ElementType::int32:
        return static_cast<const int32_t*>(m_data)[offset];
    }
    return 0;
}

// Const because the handle does not change; the memory it shares does.
void MultiArray::write(int64_t offset, double value) const
{
    switch (m_type) {
    case ElementType::float16:
        static_cast<uint16_t*>(m_data)[offset] = floatToHalf(float(value));
        break;
    case ElementType::float32:
        static_cast<float*>(m_data)[offset] = float(value);
        break;
    case ElementType::float64:
        static_cast<double*>(m_data)[offset] = value;
        break;
    case ElementType::int32:
        // Clamped before rounding so the result fits an int32: 3e9 is stored as 2147483647. Halves
        // round away from zero, 2.5 to 3.
        static_cast<int32_t*>(m_data)[offset] = int32_t(std::lround(std::clamp(value, -2147483648.0, 2147483647.0)));
        break;
    }
}

double MultiArray::value(int64_t i) const
{
    // Here i is the position in row-major order, whatever the strides, so equal shapes can be
    // copied element by element.
    return read(offsetOfElement(i));
}

void MultiArray::setValue(int64_t i, double value) const
{
    write(offsetOfElement(i), value);
}

double MultiArray::valueAt(const std::vector<int64_t>& index) const
{
    return read(linearOffset(index));
}

void MultiArray::setValueAt(const std::vector<int64_t>& index, double value) const
{
    write(linearOffset(index), value);
}

void MultiArray::fill(double value) const
{
    const int64_t n = count();
    // Goes through the strides, so filling a view leaves the elements between its rows untouched.
    for (int64_t i = 0; i < n; ++i)
        write(offsetOfElement(i), value);
}

}
