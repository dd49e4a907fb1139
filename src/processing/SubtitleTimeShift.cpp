/*
 * Shifts or rescales cue times on a list taken by value. Both operations run their checks first
 * and change times only once none has refused, so a refusal never returns a half-moved list.
 * scale() does the arithmetic for both: a shift uses factor 1, a rate change uses offset 0.
 */
#include "processing/SubtitleTimeShift.h"

#include "processing/ExportTimeFormat.h"

#include <cmath>
#include <optional>

namespace {

AppError refusal(const QString& reason)
{
    return AppError{QStringLiteral("SubtitleTimeShift"), 1, reason};
}

QString at(double seconds)
{
    return ExportTimeFormat::format(float(seconds), false, true);
}

QString rateName(double rate)
{
    return QString::number(rate, 'g', 5);
}

// 23.976 and 29.97 stand for the NTSC rates 24000/1001 and 30000/1001.
std::optional<double> exactRate(double named)
{
    // A name must be within 0.0005 of an offered rate, so 23.976 matches and 23.98 does not. The
    // equality tests work because rate comes from the list, which holds the same literals.
    for (const double rate : SubtitleTimeShift::frameRates())
        if (std::abs(named - rate) < 0.0005)
            return rate == 23.976 ? 24000.0 / 1001 : rate == 29.97 ? 30000.0 / 1001 : rate;
    return std::nullopt;
}

void scale(SubtitleCue& cue, double factor, double offset)
{
    cue.start = cue.start * factor + offset;
    cue.end = cue.end * factor + offset;
    for (SubtitleCue::Word& word : cue.words) {
        word.start = word.start * factor + offset;
        word.end = word.end * factor + offset;
    }
}

} // namespace

const QList<double>& SubtitleTimeShift::frameRates()
{
    static const QList<double> rates{23.976, 24, 25, 29.97, 30};
    return rates;
}

Result<QList<SubtitleCue>> SubtitleTimeShift::shift(QList<SubtitleCue> cues, qsizetype from, double seconds)
{
    if (from < 0 || from >= cues.size())
        return refusal(QStringLiteral("There is no cue to shift from."));
    if (!std::isfinite(seconds))
        return refusal(QStringLiteral("The shift is not a number of seconds."));
    double earliest = cues[from].start;
    for (qsizetype i = from; i < cues.size(); ++i)
        earliest = std::min(earliest, cues[i].start);
    // A cue may land exactly on 0.
    if (earliest + seconds < 0)
        return refusal(QStringLiteral("Shifting by %1 s would move the cue at %2 before the start of the media.")
                           .arg(seconds, 0, 'f', 3)
                           .arg(at(earliest)));
    // Only the first moved cue can run into an unmoved one, as those after it keep their
    // distances. If the cue before ends at 4.0 and this one starts at 4.5, a shift of -0.5 is
    // accepted and -0.6 refused.
    if (from > 0 && cues[from].start + seconds < cues[from - 1].end)
        return refusal(QStringLiteral("Shifting by %1 s would move the cue at %2 over the one before it, which ends at %3.")
                           .arg(seconds, 0, 'f', 3)
                           .arg(at(cues[from].start), at(cues[from - 1].end)));
    for (qsizetype i = from; i < cues.size(); ++i)
        scale(cues[i], 1, seconds);
    return cues;
}

Result<QList<SubtitleCue>> SubtitleTimeShift::changeFrameRate(QList<SubtitleCue> cues, double fromRate, double toRate)
{
    const std::optional<double> from = exactRate(fromRate);
    const std::optional<double> to = exactRate(toRate);
    // The message names the rate that was not recognised, and fromRate when neither was.
    if (!from || !to)
        return refusal(QStringLiteral("%1 fps is not a frame rate offered: choose 23.976, 24, 25, 29.97 or 30.")
                           .arg(rateName(from ? toRate : fromRate)));
    // The frames stay the same and play at the new rate, so going from 24 to 25 gives 0.96 and a
    // cue at 100 s moves to 96 s.
    const double factor = *from / *to;
    const double frame = 1 / *to;
    // Checked for the whole list before anything is scaled. At 25 fps a frame lasts 0.04 s, so a
    // cue that would come out at 0.03 s refuses the change.
    for (const SubtitleCue& cue : cues)
        if (cue.duration() * factor < frame)
            return refusal(QStringLiteral("At %1 fps the cue at %2 would last %3 s, shorter than a frame (%4 s).")
                               .arg(rateName(toRate), at(cue.start * factor))
                               .arg(cue.duration() * factor, 0, 'f', 3)
                               .arg(frame, 0, 'f', 3));
    for (SubtitleCue& cue : cues)
        scale(cue, factor, 0);
    return cues;
}
