#pragma once

#include <functional>

// One look at the machine for a Zoom or Teams call; the answer comes through the callback, once.
class MeetingProbe {
public:
    struct Answer {
        bool zoom = false;
        bool teams = false;
        // The look did not finish in time: nothing is known, and zoom and teams are false.
        bool unknown = false;
    };
    using Done = std::function<void(Answer)>;

    virtual ~MeetingProbe() = default;
    virtual void check(Done done) = 0;
};
