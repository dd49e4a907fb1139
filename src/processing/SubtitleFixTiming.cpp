/*
 * Repairs cue timing in a fixed order: sort by start, split what is too long, join what is too
 * short, then move the ends. Splitting is a recursive search: a cue becomes a list of words, each
 * possible break gets a cost, and the cheapest one divides the range until the pieces fit or are
 * single words. The later steps look at neighbours in the list, so they rely on the sorting and
 * run on the cues the earlier ones leave. All steps count their changes in one Summary, which ends
 * with the cues that still break a rule and can put itself into sentences.
 */
#include "processing/SubtitleFixTiming.h"

#include "processing/SubtitlePhraseBuilder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace {

// One word of a cue, with its times when the cue has word times.
struct Token {
    QString text;
    int length = 0;
    // Points into the cue's own word list, so the cue must outlive the token; null when the word
    // times are not used.
    const SubtitleCue::Word* word = nullptr;
};

// The cue's word times are used only when the words still say what the text says (an edited text keeps
// the old words).
bool wordsMatchText(const SubtitleCue& cue)
{
    if (cue.words.isEmpty())
        return false;
    // The added spaces do no harm, since simplified() folds runs of white space: " Hello" and "
    // world" give "Hello world". Words that the text writes without a space between them do not
    // match, and the cue then counts as having no word times.
    QString joined;
    for (const SubtitleCue::Word& word : cue.words)
        joined += word.text + u' ';
    return joined.simplified() == cue.text.simplified();
}

QList<Token> tokens(const SubtitleCue& cue, bool timed)
{
    QList<Token> result;
    if (timed) {
        for (const SubtitleCue::Word& word : cue.words) {
            const QString text = word.text.simplified();
            // Blank words become no token, so the pieces of a split cue do not carry them either.
            if (!text.isEmpty())
                result.append({text, SubtitleRuleCheck::characterCount(text), &word});
        }
        return result;
    }
    for (const QString& text : cue.text.simplified().split(u' ', Qt::SkipEmptyParts))
        result.append({text, SubtitleRuleCheck::characterCount(text)});
    return result;
}

bool endsSentence(const QString& word)
{
    static const QString enders = QStringLiteral(".!?…。！？");
    // Looks at the last character only, so a word that ends in a closing quote after its full stop
    // does not count.
    return !word.isEmpty() && enders.contains(word.back());
}

// A break after a sentence's end beats one after a phrase's, which beats one between other words, unless
// it leaves the pieces far more uneven.
double punctuationCost(const QString& before)
{
    return endsSentence(before) ? 0 : SubtitlePhraseBuilder::closesPhrase(before) ? 0.5 : 1;
}

// Splits one cue. It keeps references to the cue and the rules, so both must outlive it, and
// pieces() is meant for one call because the pieces collect in a member. m_timed is declared
// before m_tokens, and must stay so, because members are initialised in that order and the tokens
// depend on it.
class CueSplitter {
public:
    CueSplitter(const SubtitleCue& cue, const SubtitleRules& rules)
        : m_cue(cue), m_rules(rules), m_timed(wordsMatchText(cue)), m_tokens(tokens(cue, m_timed))
    {
    }

    bool timed() const { return m_timed; }

    QList<SubtitleCue> pieces()
    {
        if (!m_tokens.isEmpty())
            splitRange(0, m_tokens.size(), m_cue.start, m_cue.end);
        // A cue that yields one piece, such as a single overlong word, is returned as it came,
        // with its spacing and words untouched.
        if (m_pieces.size() <= 1)
            return {m_cue};
        // Every piece began as a copy of the whole cue. Only the first may keep the translation
        // and the source key, or both would appear once per piece.
        for (qsizetype i = 1; i < m_pieces.size(); ++i) {
            m_pieces[i].translation.reset();
            m_pieces[i].source = -1;
        }
        return m_pieces;
    }

private:
    QString text(qsizetype from, qsizetype to) const
    {
        QStringList words;
        for (qsizetype i = from; i < to; ++i)
            words.append(m_tokens[i].text);
        return words.join(u' ');
    }

    int length(qsizetype from, qsizetype to) const
    {
        // Counts the single spaces between the words: two words of 5 characters make 11. The range
        // must not be empty.
        int total = int(to - from) - 1;
        for (qsizetype i = from; i < to; ++i)
            total += m_tokens[i].length;
        return total;
    }

    // Where the pieces on either side of a break end and start.
    std::pair<double, double> breakTimes(qsizetype from, qsizetype at, qsizetype to, double start, double end) const
    {
        if (m_timed) {
            // Word times may overlap or lie outside the cue. Clamping keeps start, leftEnd, the
            // right piece's start and end in that order, so the two pieces never overlap; the
            // range itself must not end before it starts.
            const double leftEnd = std::clamp(m_tokens[at - 1].word->end, start, end);
            return {leftEnd, std::clamp(m_tokens[at].word->start, leftEnd, end)};
        }
        // Shares the time by characters, with the half placing the break in the middle of the
        // space. For "Hello world" from 2 s to 10 s that is 5.5 of 11 characters, so the break
        // falls at 6 s.
        const double middle = start + (end - start) * (length(from, at) + 0.5) / length(from, to);
        return {middle, middle};
    }

    bool fits(qsizetype from, qsizetype to, double start, double end) const
    {
        return end - start <= m_rules.maxDuration && SubtitleRuleCheck::fits(text(from, to), m_rules);
    }

    // Lower is better. A break that leaves both pieces within the rules comes first; then the punctuation,
    // then how even the pieces are: in time when the piece is too long to show, else in characters.
    double breakCost(qsizetype from, qsizetype at, qsizetype to, double start, double end) const
    {
        const auto [leftEnd, rightStart] = breakTimes(from, at, to, start, end);
        const bool byTime = end - start > m_rules.maxDuration;
        // Both forms are 0 for equal halves and at most 1. In time, a range from 0 s to 8 s broken
        // between 3 s and 4 s gives |7 - 8| / 8 = 0.125. In characters, the numerator is the
        // difference between the two lengths: 10 and 20 give 10 / 31, about 0.32.
        const double balance = byTime ? std::abs(leftEnd + rightStart - start - end) / (end - start)
                                      : std::abs(2.0 * length(from, at) + 1 - length(from, to)) / length(from, to);
        const bool bothFit = fits(from, at, start, leftEnd) && fits(at, to, rightStart, end);
        // Punctuation and balance add up to 2 at most, so the 10 always outweighs them.
        return (bothFit ? 0 : 10) + punctuationCost(m_tokens[at - 1].text) + balance;
    }

    // Breaks the range at its cheapest place and repeats on both sides. It ends because each side
    // holds at least one word and fewer than the range; a single word is kept even when it does
    // not fit.
    void splitRange(qsizetype from, qsizetype to, double start, double end)
    {
        if (to - from <= 1 || fits(from, to, start, end))
            return addPiece(from, to, start, end);
        qsizetype best = from + 1;
        double bestCost = std::numeric_limits<double>::infinity();
        for (qsizetype at = from + 1; at < to; ++at) {
            const double cost = breakCost(from, at, to, start, end);
            // Strictly less, so of equally cheap breaks the earliest wins.
            if (cost < bestCost) {
                bestCost = cost;
                best = at;
            }
        }
        const auto [leftEnd, rightStart] = breakTimes(from, best, to, start, end);
        // The left side goes first so that the pieces are collected in time order.
        splitRange(from, best, start, leftEnd);
        splitRange(best, to, rightStart, end);
    }

    void addPiece(qsizetype from, qsizetype to, double start, double end)
    {
        // Starting from a copy keeps the speaker and the star. The text is rebuilt with single
        // spaces, so line breaks of the original are lost, and old words that do not match the
        // text are dropped.
        SubtitleCue piece = m_cue;
        piece.start = start;
        piece.end = end;
        piece.text = text(from, to);
        piece.words.clear();
        if (m_timed)
            for (qsizetype i = from; i < to; ++i)
                piece.words.append(*m_tokens[i].word);
        m_pieces.append(piece);
    }

    const SubtitleCue& m_cue;
    const SubtitleRules& m_rules;
    const bool m_timed;
    const QList<Token> m_tokens;
    QList<SubtitleCue> m_pieces;
};

bool needsSplit(const SubtitleCue& cue, const SubtitleRules& rules)
{
    // Reading speed is no reason to split; fitEnds deals with it by moving the end.
    return !SubtitleRuleCheck::fits(cue.text, rules) || cue.duration() > rules.maxDuration;
}

std::optional<QString> joined(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (!a || !b)
        return a ? a : b;
    return *a + u' ' + *b;
}

SubtitleCue joinedCue(const SubtitleCue& a, const SubtitleCue& b)
{
    SubtitleCue cue = a;
    // The later end is taken because the second cue may lie wholly inside the first.
    cue.end = std::max(a.end, b.end);
    cue.text = a.text.trimmed() + u' ' + b.text.trimmed();
    cue.words += b.words;
    cue.translation = joined(a.translation, b.translation);
    cue.favorite = a.favorite || b.favorite;
    return cue;
}

bool canJoin(const SubtitleCue& a, const SubtitleCue& b, const SubtitleRules& rules)
{
    // The time between the cues counts towards the duration: 0 s to 3 s joined with 4 s to 7 s
    // lasts 7 s. Two cues without a speaker both hold -1 and so may join.
    return a.speaker == b.speaker && std::max(a.end, b.end) - a.start <= rules.maxDuration
           && SubtitleRuleCheck::fits(a.text.trimmed() + u' ' + b.text.trimmed(), rules);
}

double nextStart(const QList<SubtitleCue>& cues, qsizetype index)
{
    // Infinity lets the last cue pass through the limits below without a special case.
    return index + 1 < cues.size() ? cues[index + 1].start : std::numeric_limits<double>::infinity();
}

QString counted(int count, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1StringView(count == 1 ? one : many));
}

} // namespace

SubtitleFixTiming::Result SubtitleFixTiming::fix(QList<SubtitleCue> cues, const SubtitleRules& rules)
{
    // The later steps take the next cue in the list as the next in time. The stable sort keeps the
    // given order for equal starts.
    std::stable_sort(cues.begin(), cues.end(),
                     [](const SubtitleCue& a, const SubtitleCue& b) { return a.start < b.start; });
    Result result;
    result.cues = merge(split(cues, rules, result.summary), rules, result.summary);
    fitEnds(result.cues, rules, result.summary);
    // Counted last, since the ends must be settled before a cue can be judged beside its
    // neighbours.
    for (qsizetype i = 0; i < result.cues.size(); ++i)
        if (SubtitleRuleCheck::breaks(result.cues, i, rules))
            ++result.summary.remaining;
    return result;
}

QList<SubtitleCue> SubtitleFixTiming::split(const QList<SubtitleCue>& cues, const SubtitleRules& rules,
                                            Summary& summary)
{
    QList<SubtitleCue> result;
    result.reserve(cues.size());
    for (const SubtitleCue& cue : cues) {
        if (!needsSplit(cue, rules)) {
            result.append(cue);
            continue;
        }
        CueSplitter splitter(cue, rules);
        const QList<SubtitleCue> pieces = splitter.pieces();
        // Counts cues, not pieces: one cue cut in three adds 1, and one that could not be divided
        // adds nothing.
        if (pieces.size() > 1) {
            ++summary.split;
            if (!splitter.timed())
                ++summary.splitBySegmentTimes;
        }
        result += pieces;
    }
    return result;
}

// A cue too short to be stretched in place (the next one starts too soon) joins the nearer neighbour it
// can join, and the joined cue is looked at again.
QList<SubtitleCue> SubtitleFixTiming::merge(QList<SubtitleCue> cues, const SubtitleRules& rules, Summary& summary)
{
    for (qsizetype i = 0; i < cues.size();) {
        const SubtitleCue& cue = cues[i];
        // With a minimum of 1 s and a gap of 0.1 s, a cue at 10 s whose next starts at 10.9 s has
        // only 0.8 s of room and cannot be stretched. The last cue always can, so it is joined
        // only when an earlier cue takes it in.
        const bool stretchable = nextStart(cues, i) - rules.minGap - cue.start >= rules.minDuration;
        if (cue.duration() >= rules.minDuration || stretchable) {
            ++i;
            continue;
        }
        const bool withNext = i + 1 < cues.size() && canJoin(cue, cues[i + 1], rules);
        const bool withPrevious = i > 0 && canJoin(cues[i - 1], cue, rules);
        const double nextGap = withNext ? cues[i + 1].start - cue.end : std::numeric_limits<double>::infinity();
        const double previousGap = withPrevious ? cue.start - cues[i - 1].end : std::numeric_limits<double>::infinity();
        if (!withNext && !withPrevious) {
            ++i;
            continue;
        }
        // A neighbour that cannot be joined has an infinite gap, and a tie goes to the next cue.
        // With the previous end 0.2 s away and the next start 0.1 s away, the next one is taken.
        const qsizetype first = withNext && nextGap <= previousGap ? i : i - 1;
        cues[first] = joinedCue(cues[first], cues[first + 1]);
        cues.removeAt(first + 1);
        ++summary.merged;
        // Staying on the joined cue lets it join again if it is still too short. Each join removes
        // a cue, so the loop ends.
        i = first;
    }
    return cues;
}

// Each end moves towards what its text needs to be read (the minimum duration, the reading speed), never
// past the next cue's start less the gap nor past the longest duration; an end already past those is trimmed.
void SubtitleFixTiming::fitEnds(QList<SubtitleCue>& cues, const SubtitleRules& rules, Summary& summary)
{
    for (qsizetype i = 0; i < cues.size(); ++i) {
        SubtitleCue& cue = cues[i];
        const double next = nextStart(cues, i);
        const double limit = next - rules.minGap;
        const double longest = cue.start + rules.maxDuration;
        // 40 characters at 20 per second need 2 s, which counts when it exceeds the minimum
        // duration.
        const double readable = cue.start
                                + std::max(rules.minDuration,
                                           SubtitleRuleCheck::characterCount(cue.text) / rules.maxCharactersPerSecond);
        double end = cue.end;
        // The outer max keeps this step from shortening the cue when the limit lies before its
        // end; trimming is left to the steps below. A cue from 10 s to 11 s that needs until 12 s,
        // with a limit of 11.7 s, ends at 11.7 s.
        if (end < readable)
            end = std::max(end, std::min({readable, limit, longest}));
        // When the next cue starts within the gap, keeping the gap would put the end at or before
        // the start. The gap is then given up, and the end only kept from passing the next start.
        if (end > limit)
            end = limit > cue.start ? limit : std::min(end, next);
        end = std::min(end, longest);
        // Differences within the tolerance are not counted, though the new end is still stored.
        if (end > cue.end + SubtitleRuleCheck::timeTolerance)
            ++summary.extended;
        else if (end < cue.end - SubtitleRuleCheck::timeTolerance)
            ++summary.trimmed;
        cue.end = end;
    }
}

QString SubtitleFixTiming::Summary::text() const
{
    QStringList clauses;
    if (split)
        clauses.append(QStringLiteral("split %1").arg(counted(split, "cue", "cues")));
    if (merged)
        clauses.append(QStringLiteral("joined %1 to a neighbour").arg(counted(merged, "short cue", "short cues")));
    if (extended)
        clauses.append(QStringLiteral("extended %1").arg(counted(extended, "end", "ends")));
    if (trimmed)
        clauses.append(QStringLiteral("trimmed %1").arg(counted(trimmed, "end", "ends")));
    QString sentence;
    if (clauses.isEmpty()) {
        sentence = QStringLiteral("Nothing changed.");
    } else {
        // The last clause is taken off to stand after "and": "Split 2 cues, joined 1 short cue to
        // a neighbour and trimmed 1 end." A single clause stands alone.
        const QString last = clauses.takeLast();
        sentence = (clauses.isEmpty() ? last : clauses.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last) + u'.';
        sentence[0] = sentence[0].toUpper();
    }
    if (splitBySegmentTimes)
        sentence += QStringLiteral(" %1 no word times and %2 split by segment times.")
                        .arg(splitBySegmentTimes == 1 ? QStringLiteral("1 cue had")
                                                      : QStringLiteral("%1 cues had").arg(splitBySegmentTimes),
                             splitBySegmentTimes == 1 ? QStringLiteral("was") : QStringLiteral("were"));
    // Added even when nothing changed, so the reader learns whether the cues met the rules or
    // could not be repaired.
    if (remaining)
        sentence += QStringLiteral(" %1 still %2 a rule.")
                        .arg(counted(remaining, "cue", "cues"), remaining == 1 ? "breaks" : "break");
    else
        sentence += QStringLiteral(" Every cue meets the rules.");
    return sentence;
}
