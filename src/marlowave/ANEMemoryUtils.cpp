/*
 * Lays out, allocates and shares model arrays in aligned memory. The strides drive the rest:
 * allocationBytes sizes a block from them, createAlignedArray allocates that many bytes and wraps
 * the block with the same strides, and a view without strides of its own falls back to them. A
 * change to the row padding therefore changes the layout and the block size together. Failures
 * come back as values, either an Error or an empty optional.
 */
#include "ANEMemoryUtils.h"

#include <cstdlib>
#include <cstring>

namespace marlowave {

const char* ANEMemoryUtils::errorName(ANEMemoryError error)
{
    switch (error) {
    case ANEMemoryError::allocationFailed: return "allocationFailed";
    case ANEMemoryError::invalidShape: return "invalidShape";
    case ANEMemoryError::unsupportedDataType: return "unsupportedDataType";
    }
    return "";
}

std::size_t ANEMemoryUtils::elementSize(mlrt::ElementType type)
{
    switch (type) {
    case mlrt::ElementType::float16: return 2;
    case mlrt::ElementType::float64: return 8;
    // Types other than float16 and float64 count as four bytes wide, as float32 and int32 are.
    default: return 4;
    }
}

std::vector<std::int64_t> ANEMemoryUtils::alignedStrides(const std::vector<std::int64_t>& shape)
{
    const size_t rank = shape.size();
    std::vector<std::int64_t> strides(rank, 1);
    // Integer division rounds the row length up: for shape {2, 3, 20} it gives (20 + 15) / 16 * 16
    // = 32. The loop below then sets the first stride to 32 * 3 = 96. A rank 1 array keeps stride
    // 1 and gets no padding.
    if (rank >= 2)
        strides[rank - 2] = (shape[rank - 1] + rowMultiple - 1) / rowMultiple * rowMultiple;
    for (size_t i = rank >= 2 ? rank - 2 : 0; i-- > 0;)
        strides[i] = strides[i + 1] * shape[i + 1];
    return strides;
}

std::size_t ANEMemoryUtils::allocationBytes(const std::vector<std::int64_t>& shape, mlrt::ElementType type)
{
    const auto strides = alignedStrides(shape);
    // Shape {2, 3, 20} needs 96 * 2 = 192 elements, or 768 bytes as float32. An empty shape has no
    // first stride to read, so it counts as 0 and gets the minimum block.
    const std::int64_t elements = shape.empty() ? 0 : strides[0] * shape[0];
    const std::size_t bytes = static_cast<std::size_t>(elements) * elementSize(type);
    const std::size_t rounded = (bytes + alignment - 1) / alignment * alignment;
    return rounded < alignment ? alignment : rounded;
}

Result<mlrt::MultiArray> ANEMemoryUtils::createAlignedArray(const std::vector<std::int64_t>& shape,
                                                            mlrt::ElementType type, bool zeroFill)
{
    // Must run before the size is computed, because a negative element count would turn into a
    // huge one in the cast to std::size_t.
    for (std::int64_t dimension : shape) {
        if (dimension < 0)
            return Error{Error::Kind::invalidInput, "A model array cannot have a negative dimension"};
    }
    const std::size_t bytes = allocationBytes(shape, type);
    void* block = nullptr;
    if (posix_memalign(&block, alignment, bytes) != 0 || !block)
        return Error{Error::Kind::allocationFailed, errorName(ANEMemoryError::allocationFailed)};
    if (zeroFill)
        std::memset(block, 0, bytes);
    // On success the deleter frees the block, with std::free to match posix_memalign. When
    // wrapping fails, the block is freed by hand below.
    auto array = mlrt::MultiArray::wrap(block, shape, type, alignedStrides(shape), [](void* data) { std::free(data); });
    if (!array) {
        std::free(block);
        return Error{Error::Kind::invalidInput, array.error().message};
    }
    return array.value();
}

std::optional<mlrt::MultiArray> ANEMemoryUtils::zeroCopyView(const mlrt::MultiArray& source,
                                                             const std::vector<std::int64_t>& shape, std::int64_t offset,
                                                             std::optional<std::vector<std::int64_t>> strides)
{
    if (offset < 0)
        offset = 0;
    std::int64_t count = 1;
    for (std::int64_t dimension : shape)
        count *= dimension < 0 ? 0 : dimension;
    // Counts elements without row padding, so it is only a first test. Shape {2, 20} counts 40
    // here but spans 32 + 20 = 52 elements with the default strides.
    if (offset + count > source.count())
        return std::nullopt;
    // mlrt refuses a view whose strided extent reaches past the source's elements.
    auto view = source.view(shape, offset, strides.value_or(alignedStrides(shape)));
    if (!view)
        return std::nullopt;
    return view.value();
}

Result<mlrt::MultiArray> ANEMemoryUtils::createZeroCopyView(const mlrt::MultiArray& source, std::int64_t offset,
                                                            const std::vector<std::int64_t>& shape,
                                                            std::optional<std::vector<std::int64_t>> strides)
{
    auto view = zeroCopyView(source, shape, offset, std::move(strides));
    if (!view)
        return Error{Error::Kind::invalidArrayBounds, errorName(ANEMemoryError::invalidShape)};
    return *view;
}

bool ANEMemoryUtils::isAligned64(const mlrt::MultiArray& array)
{
    return reinterpret_cast<std::uintptr_t>(array.data()) % alignment == 0;
}

void ANEMemoryUtils::touchEnds(const mlrt::MultiArray& array)
{
    const std::int64_t count = array.count();
    if (count <= 0)
        return;
    // The values are not used, and volatile keeps the compiler from dropping the reads.
    volatile double first = array.value(0);
    volatile double last = array.value(count - 1);
    (void)first;
    (void)last;
}

}
