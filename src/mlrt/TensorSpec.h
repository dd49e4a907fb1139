#pragma once

#include "GgufFile.h"
#include "ModelDescription.h"
#include "Result.h"

#include <ggml.h>

#include <string>
#include <vector>

namespace mlrt {

// A tensor a family needs: its name, exact dimensions (innermost first) and the element types it may have.
struct TensorSpec {
    enum class Kind { vector, matrix, half, table };

    std::string name;
    std::vector<int64_t> ne;
    Kind kind = Kind::vector;

    bool accepts(ggml_type type) const;

    // Every spec present with its shape and an accepted type, and no tensor beyond them, so the graphs
    // built over the weights meet no shape or type that ggml would stop on.
    static Status checkAll(const GgufFile& file, const std::vector<TensorSpec>& specs);
    // The file's description is exactly the family's.
    static Status checkDescription(const ModelDescription& declared, const ModelDescription& required);
};

}
