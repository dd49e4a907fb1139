#pragma once

#include <QString>

// Segment times as the exports write them: [hh:]mm:ss, optionally ",mmm"; every field is truncated,
// never rounded (4.35 s, stored as 4.3499999, gives 00:04,349).
class ExportTimeFormat {
public:
    static QString format(float seconds, bool forceHours, bool withMilliseconds);
    // The time actually written: NaN and negative times are 0, +inf and huge times the longest time.
    static float writableSeconds(float seconds);
};
