#pragma once

#include "model/Result.h"
#include "processing/SubtitleCue.h"

#include <QList>
#include <QString>

// Moves cue times as a whole: a shift by a signed amount, or a change of frame rate that scales every time
// (subtitles timed for 23.976 fps put on a 25 fps copy run 23.976/25 as long). Word times move with their
// cues. A change that would leave a time before the start, a cue over the one before it or a cue shorter
// than a frame is refused with the reason, and nothing is changed. Plain functions: they only read their input.
class SubtitleTimeShift {
public:
    // The rates offered, as people name them.
    static const QList<double>& frameRates();
    // Every time from cues[from] on moves by seconds; cues are in order of their starts.
    static Result<QList<SubtitleCue>> shift(QList<SubtitleCue> cues, qsizetype from, double seconds);
    // Every time scaled from one of frameRates() to another.
    static Result<QList<SubtitleCue>> changeFrameRate(QList<SubtitleCue> cues, double fromRate, double toRate);
};
