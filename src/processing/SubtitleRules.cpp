/*
 * Measures cues against the subtitle rules and puts the results into words. lines() does the
 * wrapping that fits(), breaks() and describe() all judge by, and graphemes() is the common unit
 * of length. breaks() decides which rules are broken, and describe() takes its flags and only adds
 * the figures, so the sentences cannot disagree with the flags.
 */
#include "processing/SubtitleRules.h"

#include <QTextBoundaryFinder>

#include <limits>

namespace {

int graphemes(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString seconds(double value)
{
    return QString::number(value, 'f', 2) + QStringLiteral(" s");
}

} // namespace

int SubtitleRuleCheck::characterCount(const QString& text)
{
    return graphemes(text.simplified());
}

double SubtitleRuleCheck::charactersPerSecond(const SubtitleCue& cue)
{
    const int count = characterCount(cue.text);
    // Tested before the duration, so a cue without text reads at 0 even when it also has no
    // length.
    if (count == 0)
        return 0;
    if (cue.duration() <= 0)
        return std::numeric_limits<double>::infinity();
    return count / cue.duration();
}

QStringList SubtitleRuleCheck::lines(const QString& text, int maxLineLength)
{
    QStringList result;
    QString line;
    int length = 0;
    // simplified() turns line breaks and tabs into single spaces, so breaks already in the text
    // are lost and splitting at a space is enough.
    for (const QString& word : text.simplified().split(u' ', Qt::SkipEmptyParts)) {
        const int wordLength = graphemes(word);
        // The 1 is the space that would join the word. With a limit of 10, "the quick" takes 9,
        // "brown" would make 15 and starts a new line, and "brown fox" takes 9 again. The test for
        // an empty line keeps an overlong first word from leaving an empty line before it.
        if (!line.isEmpty() && length + 1 + wordLength > maxLineLength) {
            result.append(line);
            line.clear();
        }
        if (line.isEmpty()) {
            line = word;
            length = wordLength;
        } else {
            line += u' ' + word;
            length += 1 + wordLength;
        }
    }
    if (!line.isEmpty())
        result.append(line);
    return result;
}

bool SubtitleRuleCheck::fits(const QString& text, const SubtitleRules& rules)
{
    const QStringList wrapped = lines(text, rules.maxLineLength);
    if (wrapped.size() > rules.maxLines)
        return false;
    // Lines of several words are within the limit by construction, so this finds a single word
    // that is too long.
    for (const QString& line : wrapped)
        if (graphemes(line) > rules.maxLineLength)
            return false;
    return true;
}

// index must be a valid position in cues. The rules are tested independently, so one cue can break
// several at once.
SubtitleRuleCheck::Rules SubtitleRuleCheck::breaks(const QList<SubtitleCue>& cues, qsizetype index,
                                                   const SubtitleRules& rules)
{
    const SubtitleCue& cue = cues[index];
    Rules broken;
    const QStringList wrapped = lines(cue.text, rules.maxLineLength);
    if (wrapped.size() > rules.maxLines)
        broken |= Rule::lineCount;
    for (const QString& line : wrapped)
        if (graphemes(line) > rules.maxLineLength)
            broken |= Rule::lineLength;
    // Multiplying rather than dividing also handles a cue of no length. At 17 characters a second,
    // a cue of 2 s allows 17 × 2.0005 = 34.0085, so 34 characters pass and 35 do not.
    if (characterCount(cue.text) > rules.maxCharactersPerSecond * (cue.duration() + timeTolerance))
        broken |= Rule::readingSpeed;
    if (cue.duration() < rules.minDuration - timeTolerance)
        broken |= Rule::tooShort;
    if (cue.duration() > rules.maxDuration + timeTolerance)
        broken |= Rule::tooLong;
    // The last cue has no gap to test. A next cue that starts before this one ends gives a
    // negative gap, which breaks the rule once it is beyond the tolerance.
    if (index + 1 < cues.size() && cues[index + 1].start - cue.end < rules.minGap - timeTolerance)
        broken |= Rule::gap;
    return broken;
}

QStringList SubtitleRuleCheck::describe(const QList<SubtitleCue>& cues, qsizetype index, const SubtitleRules& rules)
{
    const Rules broken = breaks(cues, index, rules);
    const SubtitleCue& cue = cues[index];
    QStringList sentences;
    if (broken & Rule::lineLength)
        sentences.append(QStringLiteral("Line length: a word does not fit in %1 characters a line.")
                             .arg(rules.maxLineLength));
    if (broken & Rule::lineCount)
        sentences.append(QStringLiteral("Lines: needs %1 lines of %2 characters, more than %3.")
                             .arg(lines(cue.text, rules.maxLineLength).size())
                             .arg(rules.maxLineLength)
                             .arg(rules.maxLines));
    if (broken & Rule::readingSpeed)
        sentences.append(QStringLiteral("Reading speed: %1 characters a second, more than %2.")
                             .arg(charactersPerSecond(cue), 0, 'f', 1)
                             .arg(rules.maxCharactersPerSecond));
    if (broken & Rule::tooShort)
        sentences.append(QStringLiteral("Duration: %1, shorter than %2.")
                             .arg(seconds(cue.duration()), seconds(rules.minDuration)));
    if (broken & Rule::tooLong)
        sentences.append(QStringLiteral("Duration: %1, longer than %2.")
                             .arg(seconds(cue.duration()), seconds(rules.maxDuration)));
    // The gap flag is set only when a next cue exists, so index + 1 is valid here.
    if (broken & Rule::gap)
        sentences.append(QStringLiteral("Gap: %1 to the next cue, less than %2.")
                             .arg(seconds(cues[index + 1].start - cue.end), seconds(rules.minGap)));
    return sentences;
}
