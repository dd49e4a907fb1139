#pragma once

#include "processing/SubtitleCue.h"
#include "processing/SubtitleRules.h"

#include <QList>
#include <QString>

// Brings cues within the subtitle rules: cues too long for their lines or their duration are split at
// punctuation and word boundaries (at their word times, else by their segment times in proportion to the
// characters), cues too short to be stretched in place join a neighbour of the same speaker, and ends are
// extended or trimmed to meet the reading speed, duration and gap rules. Starts never move: they are where
// the speech starts. Plain functions: they only read their input.
class SubtitleFixTiming {
public:
    struct Summary {
        // Cues split, and how many of them had no word times to split at.
        int split = 0;
        int splitBySegmentTimes = 0;
        // Cues joined into a neighbour.
        int merged = 0;
        int extended = 0;
        int trimmed = 0;
        // Cues that still break a rule afterwards.
        int remaining = 0;
        bool changed() const { return split + merged + extended + trimmed > 0; }
        // What changed, in sentences a person reads.
        QString text() const;
        bool operator==(const Summary&) const = default;
    };
    struct Result {
        QList<SubtitleCue> cues;
        Summary summary;
    };

    static Result fix(QList<SubtitleCue> cues, const SubtitleRules& rules);

private:
    static QList<SubtitleCue> split(const QList<SubtitleCue>& cues, const SubtitleRules& rules, Summary& summary);
    static QList<SubtitleCue> merge(QList<SubtitleCue> cues, const SubtitleRules& rules, Summary& summary);
    static void fitEnds(QList<SubtitleCue>& cues, const SubtitleRules& rules, Summary& summary);
};
