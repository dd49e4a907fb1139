#pragma once

#include <QString>

// Segment times as the exports write them: [hh:]mm:ss, optionally ",mmm", from the time rounded to the
// millisecond (4.35 s, stored as 4.3499999, gives 00:04,350); without milliseconds the seconds are whole ones.
class ExportTimeFormat {
public:
    // Room for the longest time written.
    static constexpr int maxLength = 32;

    static QString format(float seconds, bool forceHours, bool withMilliseconds);
    // Writes the time at out, with the given character before the milliseconds; returns its end.
    static char* write(char* out, float seconds, bool forceHours, bool withMilliseconds,
                       char millisecondsSeparator = ',');
    // The decimal digits of a value that is not negative, zero-padded to at least width digits.
    static char* writeNumber(char* out, long long value, int width);
    // The time actually written: NaN and negative times are 0, +inf and huge times the longest time.
    static float writableSeconds(float seconds);
};
