/*
 * Turns timed words into lines in one of two ways. For cpl and wpl, reflowPhrases() first cuts the
 * words with phrases(), then walks the phrases once, joining, splitting or passing them on; for
 * cues it hands the words straight to fillCues(). Text is measured in grapheme clusters, so an
 * accented letter or an emoji made of several code units counts once. Words keep their input
 * order, none is dropped, and no line comes out empty, so a caller can take a line's first and
 * last word.
 */
#include "processing/SubtitlePhraseBuilder.h"

#include <QTextBoundaryFinder>

namespace {

const QStringList breakCharacters{".", "!", "?", ",", ";", ":", "…", "，", "。", "！", "？", "；"};

// Each user-perceived character (grapheme cluster) of the text.
QStringList characters(const QString& text)
{
    QStringList clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        clusters.append(text.mid(start, finder.position() - start));
        start = finder.position();
    }
    return clusters;
}

// Judges a cluster by its first code point, joining a surrogate pair when there is one. The
// cluster must not be empty; characters() yields none that are.
bool isBlank(const QString& cluster)
{
    char32_t first = cluster.at(0).unicode();
    if (cluster.at(0).isHighSurrogate() && cluster.size() > 1)
        first = QChar::surrogateToUcs4(cluster.at(0), cluster.at(1));
    return QChar::isSpace(first);
}

} // namespace

bool SubtitlePhraseBuilder::closesPhrase(const QString& word)
{
    if (word.isEmpty())
        return false;
    // Only the last cluster counts, so a word ending in a quotation mark after a full stop does
    // not close the phrase. NFC maps canonical equivalents onto the listed marks, such as the
    // Greek question mark U+037E onto the semicolon; it leaves full-width forms alone, so the list
    // names those itself.
    const QStringList clusters = characters(word);
    return !clusters.isEmpty() && breakCharacters.contains(clusters.last().normalized(QString::NormalizationForm_C));
}

int SubtitlePhraseBuilder::wordLength(const WordData& word, ReflowMode mode)
{
    if (mode == ReflowMode::wpl)
        return 1;
    int count = 0;
    for (const QString& cluster : characters(word.word))
        if (!isBlank(cluster))
            ++count;
    return count;
}

int SubtitlePhraseBuilder::phraseLength(const QList<WordData>& words, ReflowMode mode)
{
    if (mode == ReflowMode::wpl)
        return int(words.size());
    int length = 0;
    for (const WordData& word : words)
        length += wordLength(word, mode);
    return length;
}

QList<SubtitlePhraseBuilder::Line> SubtitlePhraseBuilder::phrases(const QList<WordData>& words)
{
    QList<Line> result;
    Line current;
    for (const WordData& word : words) {
        current.append(word);
        if (closesPhrase(word.word)) {
            result.append(current);
            current.clear();
        }
    }
    // Words after the last break character still form a phrase.
    if (!current.isEmpty())
        result.append(current);
    return result;
}

void SubtitlePhraseBuilder::split(const Line& phrase, ReflowMode mode, int bound, QList<Line>& lines)
{
    Line chunk;
    int count = 0;
    for (const WordData& word : phrase) {
        const int measure = wordLength(word, mode);
        // With bound 10 and measures 4, 5 and 3, the first two share a line (9) and the third
        // starts the next (12 is too long). The test for an empty chunk lets a word longer than
        // the bound have its own line without an empty one before it.
        if (count + measure > bound && !chunk.isEmpty()) {
            lines.append(chunk);
            chunk = {word};
            count = measure;
        } else {
            chunk.append(word);
            count += measure;
        }
    }
    if (!chunk.isEmpty())
        lines.append(chunk);
}

QList<SubtitlePhraseBuilder::Line> SubtitlePhraseBuilder::fillCues(const QList<WordData>& words, int bound)
{
    QList<Line> cues;
    Line cue;
    QString text;
    for (const WordData& word : words) {
        // The whole joined text is measured again for each word, since trimming drops only the
        // outer spaces. With bound 10, " Hello" and " big" make 9 characters, and " world" would
        // make 15, so it opens a new cue.
        if (!cue.isEmpty() && characters((text + word.word).trimmed()).size() > bound) {
            cues.append(cue);
            cue.clear();
            text.clear();
        }
        cue.append(word);
        text += word.word;
    }
    if (!cue.isEmpty())
        cues.append(cue);
    return cues;
}

QList<SubtitlePhraseBuilder::Line> SubtitlePhraseBuilder::reflowPhrases(const QList<WordData>& words,
                                                                        ReflowMode mode, int maxCPL, int maxWPL,
                                                                        const Progress& progress)
{
    if (mode == ReflowMode::cues) {
        const QList<Line> cues = fillCues(words, maxCPL);
        if (progress)
            progress(1);
        return cues;
    }
    const int bound = mode == ReflowMode::wpl ? maxWPL : maxCPL;
    const int half = bound / 2;
    const QList<Line> all = phrases(words);
    QList<Line> lines;
    for (qsizetype index = 0; index < all.size();) {
        Line phrase = all[index];
        const int length = phraseLength(phrase, mode);
        if (length < half) {
            // With bound 60, a phrase of 20 takes in a next one of 35 (55) but not one of 45 (65).
            // At most one phrase is taken in, even if the sum is still under half.
            if (index + 1 < all.size() && length + phraseLength(all[index + 1], mode) <= bound)
                phrase += all[++index];
            lines.append(phrase);
        } else if (length > bound) {
            split(phrase, mode, bound, lines);
        } else {
            lines.append(phrase);
        }
        ++index;
        // A joined pair moves index by two and can step over a multiple of 5, so the end is tested
        // separately and the last report is 1.
        if (progress && (index == all.size() || index % 5 == 0))
            progress(double(index) / double(all.size()));
    }
    return lines;
}
