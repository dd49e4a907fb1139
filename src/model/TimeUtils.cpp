/*
 * Turns second counts and dates into display texts. Durations and segment times are cut to whole
 * seconds and split by the same hour and minute arithmetic, after non-finite input is sorted out
 * and the rest clamped, since converting such a float to an integer would be undefined. Dates are
 * worded by calendar day.
 */
#include "model/TimeUtils.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr qint64 kHour = 3600;

// Keeps the conversion to an integer defined for any float: about 68 years is plenty for media.
constexpr float kLongestTime = 2147483520.0f;

} // namespace

QString TimeUtils::formatDuration(float seconds)
{
    if (!std::isfinite(seconds))
        return "00:00";
    const auto whole = qint64(std::clamp(seconds, -kLongestTime, kLongestTime));
    // 3725 seconds leave 125 after the full hour, so 2 minutes, and 3725 % 60 gives 5: "1:02:05".
    const qint64 minutes = (whole % kHour) / 60;
    const qint64 rest = whole % 60;
    if (whole < kHour)
        return QString::asprintf("%02lld:%02lld", minutes, rest);
    return QString::asprintf("%lld:%02lld:%02lld", whole / kHour, minutes, rest);
}

QString TimeUtils::formatDate(const QDateTime& date, const QDateTime& now)
{
    const QDateTime local = date.toLocalTime();
    const QDate today = now.toLocalTime().date();
    if (local.date() == today)
        return "Today " + local.toString("HH:mm");
    // Compares calendar days, not 24 hours: 23:59 seen at 00:01 is already "Yesterday".
    if (local.date() == today.addDays(-1))
        return "Yesterday " + local.toString("HH:mm");
    return local.toString("yyyy-MM-dd HH:mm");
}

QString formatSegmentTime(bool withHundredths, float seconds)
{
    const float time = std::isfinite(seconds) ? std::clamp(seconds, 0.0f, kLongestTime) : 0.0f;
    const auto whole = qint64(time);
    const qint64 minutes = (whole % kHour) / 60;
    const qint64 rest = whole % 60;
    QString text = whole >= kHour ? QString::asprintf("%02lld:%02lld:%02lld", whole / kHour, minutes, rest)
                                  : QString::asprintf("%02lld:%02lld", minutes, rest);
    if (withHundredths) {
        // Single-precision on purpose: 1.999 shows .99 and the seconds are never carried.
        const float fraction = (time - float(whole)) * 100.0f;
        // A fraction of 99.9 rounds to 100, which would print three digits without the cap.
        text += QString::asprintf(".%02ld", std::min(std::lround(fraction), 99L));
    }
    return text;
}
