#pragma once

namespace marlowave {

// Limits of the speaker assignment rules: distances are cosine distances, durations seconds.
struct AssignmentConfig {
    float maxDistanceForAssignment;
    float maxDistanceForUpdate;
    float minSpeakerDuration;
    float minSegmentDuration;

    static const AssignmentConfig& defaultConfig();
    static const AssignmentConfig& strict();
    static AssignmentConfig standard();
};

}
