#pragma once

#include <string>

namespace marlowave {

// Whether a segment goes to a matched speaker and whether it also updates that speaker's print.
struct AssignmentDecision {
    bool shouldAssign = false;
    bool shouldUpdate = false;
    float confidence = 0;
    std::string reason;
};

}
