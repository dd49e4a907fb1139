#pragma once

#include <QDateTime>
#include <QString>

// Clock texts for media durations and job dates.
class TimeUtils {
public:
    TimeUtils() = delete;

    // "MM:SS" below an hour, else "H:MM:SS" with unpadded hours; "00:00" when not finite.
    static QString formatDuration(float seconds);

    // "Today HH:mm", "Yesterday HH:mm" or "yyyy-MM-dd HH:mm", judged in local time against now.
    static QString formatDate(const QDateTime& date, const QDateTime& now = QDateTime::currentDateTime());
};

// A segment's time as "MM:SS" or, from an hour on, "HH:MM:SS"; with hundredths ".CC" is appended.
// Negative and non-finite times count as zero.
QString formatSegmentTime(bool withHundredths, float seconds);
