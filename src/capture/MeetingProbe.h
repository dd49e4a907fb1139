#pragma once

#include <functional>

// One look at the machine for a Zoom or Teams call; the answer comes through the callback, once.
class MeetingProbe {
public:
    struct Answer {
        bool zoom = false;
        bool teams = false;
    };
    using Done = std::function<void(Answer)>;

    virtual ~MeetingProbe() = default;
    virtual void check(Done done) = 0;
};
