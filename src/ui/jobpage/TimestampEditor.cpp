/*
 * Splits a time in seconds into display texts and moves a segment's start or end by one stepper
 * click. A click takes its step size from the selected part, clamps the new time between the
 * neighbour's bound and the segment's other end, stores it through the setter, then reports it
 * with startEdited or endEdited. The setters alone raise just changed, so a time pushed in by the
 * owner is not reported back as an edit.
 */
#include "ui/jobpage/TimestampEditor.h"

#include <algorithm>
#include <cmath>

std::optional<TimestampEditor::TimeComponents> TimestampEditor::components(float seconds)
{
    // The limit sits just below 2^63, about 9.22e18, since converting a larger float to qint64 is
    // undefined.
    if (!std::isfinite(seconds) || std::fabs(seconds) >= 9.2e18f)
        return std::nullopt;
    // Truncates, so 3725.5 gives 1 h, 2 min, 5 s and a fraction of 0.5.
    const auto whole = qint64(seconds);
    return TimeComponents{whole / 3600, (whole % 3600) / 60, whole % 60, seconds - float(whole)};
}

// Rounding the hundredths could show "100" (59.996 s); like the row's formatter they stop at 99.
QStringList TimestampEditor::partTexts(float seconds)
{
    const std::optional<TimeComponents> parts = components(seconds);
    if (!parts)
        return {"--", "--", "--", "--"};
    const long hundredths = std::clamp(std::lround(parts->millis * 100.0f), 0L, 99L);
    return {QString::asprintf("%02lld", parts->hours), QString::asprintf("%02lld", parts->minutes),
            QString::asprintf("%02lld", parts->seconds), QString::asprintf("%02ld", hundredths)};
}

// Bounds that leave the time outside them (overlapping neighbours) widen just enough to take it in, so a
// click never jumps the time to a far bound nor moves it further out.
float TimestampEditor::stepped(float value, float low, float high, const QString& field, int direction)
{
    if (!std::isfinite(value))
        return value;
    const float step = field == QLatin1String("millisecond") ? fineStep : coarseStep;
    // With low 6, high 10 and value 5, a coarse step up gives 6, and a step down is held at 5.
    const float lowest = std::min(low, value);
    const float highest = std::max(high, value);
    return std::clamp(value + float(direction) * step, lowest, highest);
}

void TimestampEditor::stepStart(int direction)
{
    const float value = stepped(m_startTime, m_minStart, m_endTime, m_focusedFieldStart, direction);
    setStartTime(value);
    // Goes out even when the clamp left the time as it was; just changed is skipped then.
    emit startEdited(value);
}

void TimestampEditor::stepEnd(int direction)
{
    const float value = stepped(m_endTime, m_startTime, m_maxEnd, m_focusedFieldEnd, direction);
    setEndTime(value);
    emit endEdited(value);
}

void TimestampEditor::setStartTime(float value)
{
    if (m_startTime == value)
        return;
    m_startTime = value;
    emit changed();
}

void TimestampEditor::setEndTime(float value)
{
    if (m_endTime == value)
        return;
    m_endTime = value;
    emit changed();
}

void TimestampEditor::setMinStart(float value)
{
    m_minStart = value;
    emit changed();
}

void TimestampEditor::setMaxEnd(float value)
{
    m_maxEnd = value;
    emit changed();
}

void TimestampEditor::setFocusedFieldStart(const QString& field)
{
    m_focusedFieldStart = field;
    emit changed();
}

void TimestampEditor::setFocusedFieldEnd(const QString& field)
{
    m_focusedFieldEnd = field;
    emit changed();
}
