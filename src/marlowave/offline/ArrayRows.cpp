/*
 * Copies values into an array in row-major order, with one memcpy per stretch of a row where the
 * memory layout permits and element by element otherwise.
 */
#include "ArrayRows.h"

#include <algorithm>
#include <cstring>

namespace marlowave {

void writeRowMajor(const mlrt::MultiArray& array, std::int64_t first, const float* values, std::int64_t count)
{
    // Only neighbours within a row must be adjacent; gaps between rows are fine, because each run
    // looks up its own offset.
    const bool rowsContiguous = array.type() == mlrt::ElementType::float32 && !array.shape().empty() &&
                                array.strides().back() == 1 && array.shape().back() > 0;
    if (!rowsContiguous) {
        for (std::int64_t i = 0; i < count; ++i)
            array.setValue(first + i, values[i]);
        return;
    }
    auto* data = static_cast<float*>(array.data());
    const std::int64_t rowLength = array.shape().back();
    while (count > 0) {
        // The first run may begin inside a row and stops at its end: with rows of 10, first 7 and
        // count 15, the runs are 3, 10 and 2.
        const std::int64_t run = std::min(count, rowLength - first % rowLength);
        std::memcpy(data + array.offsetOfElement(first), values, static_cast<std::size_t>(run) * sizeof(float));
        first += run;
        values += run;
        count -= run;
    }
}

}
