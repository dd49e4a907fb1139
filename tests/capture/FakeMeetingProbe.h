#pragma once

#include "capture/MeetingProbe.h"

#include <vector>

// Call checks that answer when the test says so.
class FakeMeetingProbe : public MeetingProbe {
public:
    void check(Done done) override { pending.push_back(std::move(done)); }
    void answer(Answer result)
    {
        std::vector<Done> waiting = std::move(pending);
        pending.clear();
        for (const Done& done : waiting)
            done(result);
    }

    std::vector<Done> pending;
};
