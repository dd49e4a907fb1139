#pragma once

#include <string>

namespace marlowave {

// Two speakers that sound alike: the one to merge away and the one to keep.
struct MergeablePair {
    std::string mergeId;
    std::string keepId;

    bool operator==(const MergeablePair&) const = default;
};

}
