#pragma once

#include <vector>

// Where a dragged block of the timeline lands: its start, its end or the whole block moved by the
// pointer, caught by the nearest snap target within reach, and held between its neighbours and inside
// the file, so blocks never overlap and never pass the ends.
class TimelineEdit {
public:
    enum class Grip { start, end, body };

    struct Span {
        double start = 0;
        double end = 0;
        bool operator==(const Span&) const = default;
    };
    // The room between the neighbours (or the file's ends).
    struct Room {
        double lower = 0;
        double upper = 0;
    };
    struct Snap {
        // Word times and the neighbours' edges; empty or no reach turns snapping off.
        std::vector<double> targets;
        double reach = 0;
    };

    // No block gets shorter than this by a drag.
    static constexpr double shortest = 0.1;

    static Span drag(Span original, Grip grip, double delta, Room room, const Snap& snap);

private:
    // The target nearest to t within reach, as the distance to move t by; 0 when none is.
    static double pull(double t, const Snap& snap);
};
