/*
 * Works out where a dragged block lands by adding the pointer's distance to the original times,
 * then the snap, and clamping last, so that a snap target can't carry the block out of its room.
 */
#include "ui/jobpage/TimelineEdit.h"

#include <algorithm>
#include <cmath>

// On a tie the later target wins. A result of 0 also means that t already lies on a target.
double TimelineEdit::pull(double t, const Snap& snap)
{
    double best = 0;
    double bestDistance = snap.reach;
    for (const double target : snap.targets)
        if (const double distance = std::abs(target - t); distance <= bestDistance) {
            best = target - t;
            bestDistance = distance;
        }
    return best;
}

TimelineEdit::Span TimelineEdit::drag(Span original, Grip grip, double delta, Room room, const Snap& snap)
{
    // Neighbours that already overlap the block do not push it: its own times stand in as the bound.
    room.lower = std::min(room.lower, original.start);
    room.upper = std::max(room.upper, original.end);
    switch (grip) {
    case Grip::start: {
        const double t = original.start + delta;
        // The inner max keeps the clamp's bounds in order for a block already shorter than the
        // minimum, such as 2.00 to 2.05.
        return {std::clamp(t + pull(t, snap), room.lower, std::max(room.lower, original.end - shortest)), original.end};
    }
    case Grip::end: {
        const double t = original.end + delta;
        return {original.start, std::clamp(t + pull(t, snap), std::min(room.upper, original.start + shortest), room.upper)};
    }
    case Grip::body:
        break;
    }
    const double length = original.end - original.start;
    double start = original.start + delta;
    const double byStart = pull(start, snap);
    const double byEnd = pull(start + length, snap);
    // The nearer pull wins: if the start is 0.1 from a target and the end 0.05, the end's is used.
    if (byStart != 0 && (byEnd == 0 || std::abs(byStart) <= std::abs(byEnd)))
        start += byStart;
    else
        start += byEnd;
    start = std::clamp(start, room.lower, std::max(room.lower, room.upper - length));
    return {start, start + length};
}
