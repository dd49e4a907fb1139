/*
 * Wraps the aligned-array helpers in errors with fixed messages and numeric codes: -1 for
 * allocation, -2 for view bounds, -3 for a wrong input type. It also converts float32 arrays to
 * half precision in a newly allocated aligned array.
 */
#include "ANEOptimizer.h"

#include "ANEMemoryUtils.h"

#include <mlrt/Float16.h>

namespace marlowave {

Result<mlrt::MultiArray> ANEOptimizer::createAlignedArray(const std::vector<std::int64_t>& shape, mlrt::ElementType type)
{
    auto array = ANEMemoryUtils::createAlignedArray(shape, type, false);
    if (array)
        return array;
    if (array.error().kind == Error::Kind::allocationFailed)
        return Error{Error::Kind::allocationFailed, "Failed to allocate ANE-aligned memory", -1};
    // Other failures, such as a negative dimension, are also reported as allocationFailed; the
    // cause survives only in the message.
    return Error{Error::Kind::allocationFailed, "ANE memory allocation error: " + array.error().message, -1};
}

Result<mlrt::MultiArray> ANEOptimizer::makeFloat16Copy(const mlrt::MultiArray& source)
{
    if (source.type() != mlrt::ElementType::float32)
        return Error{Error::Kind::invalidInput, "Input must be float32", -3};
    auto copy = createAlignedArray(source.shape(), mlrt::ElementType::float16);
    if (!copy)
        return copy;
    // Element by element through both layouts, so padding at row ends is never mistaken for data.
    const std::int64_t count = source.count();
    const auto* from = static_cast<const float*>(source.data());
    auto* to = static_cast<std::uint16_t*>(copy->data());
    // The two arrays may have different strides. With rows of 20, element 20 sits at offset 32 in
    // the copy but at offset 20 in a tightly packed source.
    for (std::int64_t i = 0; i < count; ++i)
        to[copy->offsetOfElement(i)] = mlrt::floatToHalf(from[source.offsetOfElement(i)]);
    return copy;
}

Result<mlrt::MultiArray> ANEOptimizer::createZeroCopyView(const mlrt::MultiArray& source,
                                                          const std::vector<std::int64_t>& shape, std::int64_t offset)
{
    auto view = ANEMemoryUtils::zeroCopyView(source, shape, offset);
    if (!view)
        return Error{Error::Kind::invalidArrayBounds, "View exceeds source array bounds", -2};
    return *view;
}

}
