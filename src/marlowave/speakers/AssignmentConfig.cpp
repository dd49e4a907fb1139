/*
 * Builds each set of limits once, on first use; strict differs from the default only in
 * maxDistanceForAssignment, 0.55 against 0.65.
 */
#include "AssignmentConfig.h"

namespace marlowave {

const AssignmentConfig& AssignmentConfig::defaultConfig()
{
    static const AssignmentConfig config{0.65f, 0.45f, 4.0f, 1.0f};
    return config;
}

const AssignmentConfig& AssignmentConfig::strict()
{
    static const AssignmentConfig config{0.55f, 0.45f, 4.0f, 1.0f};
    return config;
}

AssignmentConfig AssignmentConfig::standard()
{
    return defaultConfig();
}

}
