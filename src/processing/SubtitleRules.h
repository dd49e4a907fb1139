#pragma once

#include "processing/SubtitleCue.h"

#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>

// The limits a readable subtitle keeps, with the usual defaults.
struct SubtitleRules {
    int maxLineLength = 42;
    int maxLines = 2;
    double maxCharactersPerSecond = 17;
    double minDuration = 0.8;
    double maxDuration = 7;
    double minGap = 0.08;
    bool operator==(const SubtitleRules&) const = default;
};

// Which rules a cue breaks, and how it measures against them. Plain functions: they only read their input.
class SubtitleRuleCheck {
public:
    enum class Rule {
        none = 0,
        lineLength = 1,
        lineCount = 2,
        readingSpeed = 4,
        tooShort = 8,
        tooLong = 16,
        gap = 32,
    };
    Q_DECLARE_FLAGS(Rules, Rule)

    // Times are written to the millisecond, so a cue within half of one of a limit keeps it.
    static constexpr double timeTolerance = 0.0005;

    // Characters a reader reads: grapheme clusters of the text, every run of white space counted as one
    // space, none at the ends.
    static int characterCount(const QString& text);
    // Characters a second; a cue of no length that shows text reads infinitely fast.
    static double charactersPerSecond(const SubtitleCue& cue);
    // The text's words packed greedily into lines of at most maxLineLength characters; a word longer than
    // that stands on its own line.
    static QStringList lines(const QString& text, int maxLineLength);
    // Whether the text fits the line rules once wrapped.
    static bool fits(const QString& text, const SubtitleRules& rules);
    // The rules cues[index] breaks; the gap rule looks at the cue after it.
    static Rules breaks(const QList<SubtitleCue>& cues, qsizetype index, const SubtitleRules& rules);
    // One sentence for each broken rule, naming it with the cue's figure and the limit.
    static QStringList describe(const QList<SubtitleCue>& cues, qsizetype index, const SubtitleRules& rules);
};

Q_DECLARE_OPERATORS_FOR_FLAGS(SubtitleRuleCheck::Rules)
