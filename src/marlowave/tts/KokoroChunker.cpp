/*
 * Cuts text into chunks whose phoneme tokens are meant to fit a model's capacity. Line breaks
 * become spaces, ICU finds the sentences, short ones are merged, and segments still over the
 * budget are split at clause punctuation. Each segment is then walked word by word, and a new
 * chunk starts whenever the next word or mark would overflow. One ChunkerRun serves a whole call,
 * because word positions and the place in the override list carry on from segment to segment.
 * Segments must therefore be built in text order, and unused overrides reported last.
 */
#include "KokoroChunker.h"

#include "TtsConstants.h"
#include "UnicodeText.h"
#include "marlowave/AppLogger.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace marlowave {
namespace {

const AppLogger& logger()
{
    static const AppLogger instance("com.marlowave.tts", "KokoroChunker");
    return instance;
}

// Text that starts with one of these is joined to what precedes it without a space.
const std::u32string closingMarks = U",;:!?.\u2026\u2014\u2013'\")]}\u201D\u2019";
const std::u32string lineBreaks = U"\n\v\f\r\u0085\u2028\u2029";
const std::vector<std::string> clauseSeparators{": ", "; ", ", "};

// The ICU ranges of one break kind over a text, as UTF-8 pieces with their rule status.
struct Piece {
    std::string text;
    int status = 0;
    std::size_t end = 0;  // byte offset after the piece
};

// ICU counts in UTF-16 units, so byte offsets are built by adding up the UTF-8 size of each piece:
// "é," ends at 2 units but 3 bytes. If ICU gives no iterator the list is empty, and splitSentences
// and splitAtClausePunctuation then fall back to the whole text.
std::vector<Piece> breakPieces(const std::string& text, bool sentences)
{
    std::vector<Piece> pieces;
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(sentences ? icu::BreakIterator::createSentenceInstance(icu::Locale::getEnglish(), status)
                                                         : icu::BreakIterator::createWordInstance(icu::Locale::getEnglish(), status));
    if (U_FAILURE(status))
        return pieces;
    breaks->setText(unicode);
    std::size_t bytes = 0;
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
        std::string piece;
        unicode.tempSubStringBetween(start, end).toUTF8String(piece);
        bytes += piece.size();
        pieces.push_back({std::move(piece), breaks->getRuleStatus(), bytes});
    }
    return pieces;
}

// The current segment, trimmed, joins the result unless empty; then it starts afresh.
void flushSegment(std::string& current, std::vector<std::string>& result)
{
    const std::string trimmed = UnicodeText::trim(current);
    if (!trimmed.empty())
        result.push_back(trimmed);
    current.clear();
}

// One call of the chunker: the state its segments share.
class ChunkerRun {
public:
    // Keeps a reference to the inputs, so they must outlive the run; the overrides are copied
    // because they get sorted.
    ChunkerRun(const KokoroChunker::Inputs& inputs, int budget)
        : m_inputs(inputs), m_budget(budget), m_overrides(inputs.overrides)
    {
        // overrideFor walks this list once from front to back, which needs ascending word indexes.
        // The stable sort keeps overrides for the same word in the order given.
        std::stable_sort(m_overrides.begin(), m_overrides.end(),
                         [](const TtsPhoneticOverride& a, const TtsPhoneticOverride& b) { return a.wordIndex < b.wordIndex; });
    }

    // Counts tokens as buildChunks lays them out, with one for the space between adjacent words:
    // words of 2 and 5 phonemes make 8. Counting stops once the limit is passed, so a larger
    // result only means "too many". Overrides are not consulted here, and buildChunks checks the
    // budget again itself.
    Result<int> countTokens(const std::string& text, int limit) const
    {
        int total = 0;
        bool previousWasWord = false;
        // Filled by the lookup but not reported here; buildChunks collects its own set and logs
        // it, which avoids a warning for each count.
        std::set<std::string> missing;
        for (const auto& atom : KokoroChunker::atomize(text)) {
            if (!atom.isWord) {
                if (!m_inputs.vocabulary.count(atom.text))
                    continue;
                ++total;
                // No space token follows a mark, so the next word is not charged for one.
                previousWasWord = false;
            } else {
                const std::string key = KokoroChunker::lookupKey(atom.text);
                if (key.empty())
                    continue;
                auto tokens = lookup(atom.text, key, missing);
                if (!tokens)
                    return tokens.error();
                if (!tokens.value())
                    continue;
                total += static_cast<int>(tokens.value()->size()) + (previousWasWord ? 1 : 0);
                previousWasWord = true;
            }
            if (total > limit)
                return total;
        }
        return total;
    }

    // Joins neighbouring sentences while their combined count stays within the threshold. With a
    // threshold of 20, sentences of 8, 7, 30 and 5 tokens give the first two joined, then the 30
    // alone, then the 5.
    Result<std::vector<std::string>> mergeShortSentences(const std::vector<std::string>& sentences, int threshold) const
    {
        std::vector<std::string> result;
        std::string current;
        bool merged = false;
        const auto flush = [&] { flushSegment(current, result); };
        for (const std::string& raw : sentences) {
            const std::string sentence = UnicodeText::trim(raw);
            if (sentence.empty())
                continue;
            // Stopping just past m_budget is enough for the comparison below, since mergeThreshold
            // never exceeds the budget.
            auto n = countTokens(sentence, m_budget);
            if (!n)
                return n.error();
            if (n.value() > threshold) {
                // The pending short sentences must go out first, or they would end up after this
                // one.
                flush();
                result.push_back(sentence);
            } else if (current.empty()) {
                current = sentence;
            } else {
                // The joined text is counted afresh, because a space token between words can make
                // it more than the sum of its parts.
                const std::string candidate = KokoroChunker::joinSegments(current, sentence);
                auto m = countTokens(candidate, m_budget);
                if (!m)
                    return m.error();
                if (m.value() <= threshold) {
                    current = candidate;
                    merged = true;
                } else {
                    flush();
                    current = sentence;
                }
            }
        }
        flush();
        if (merged) {
            logger().debug("Merged short sentences into " + std::to_string(result.size()) + " segments (threshold="
                           + std::to_string(threshold) + " tokens)");
        }
        return result;
    }

    // Packs clause pieces greedily, adding each to the current segment until the next would pass
    // the budget.
    Result<std::vector<std::string>> groupPieces(const std::vector<std::string>& pieces) const
    {
        std::vector<std::string> result;
        std::string current;
        const auto flush = [&] { flushSegment(current, result); };
        for (const std::string& raw : pieces) {
            const std::string piece = UnicodeText::trim(raw);
            if (piece.empty())
                continue;
            const std::string candidate = current.empty() ? piece : KokoroChunker::joinSegments(current, piece);
            auto count = countTokens(candidate, m_budget);
            if (!count)
                return count.error();
            if (count.value() > m_budget && !current.empty()) {
                flush();
                current = piece;
                auto alone = countTokens(piece, m_budget);
                if (!alone)
                    return alone.error();
                // An empty list tells chunk() to keep the segment undivided and leave the cutting
                // to buildChunks, which can split between any two words.
                if (alone.value() > m_budget)
                    return std::vector<std::string>{};
            } else {
                current = candidate;
            }
        }
        flush();
        return result;
    }

    // Appends one or more chunks for a segment. The chunk state is reset here, but m_wordIndex and
    // m_cursor are not, since override indexes count words across the whole text.
    Status buildChunks(const std::string& segment, std::vector<TextChunk>& chunks)
    {
        m_words.clear();
        m_atoms.clear();
        m_phonemes.clear();
        m_count = 0;
        m_lastWasWord = false;
        std::set<std::string> missing;
        for (const auto& atom : KokoroChunker::atomize(segment)) {
            if (atom.isWord) {
                if (Status status = addWord(atom.text, missing, chunks))
                    return status;
            } else if (m_inputs.vocabulary.count(atom.text)) {
                // The check for earlier phonemes avoids emitting an empty chunk.
                if (m_count + 1 > m_budget && !m_phonemes.empty())
                    emitChunk(chunks);
                m_phonemes.push_back(atom.text);
                ++m_count;
                m_atoms.push_back(atom.text);
                m_lastWasWord = false;
            }
        }
        // Emits what is left, so a chunk never spans two segments.
        emitChunk(chunks);
        if (!missing.empty()) {
            std::string keys;
            for (const std::string& key : missing)
                keys += (keys.empty() ? "" : ", ") + key;
            logger().warning("Missing phoneme entries for: " + keys);
        }
        return std::nullopt;
    }

    // Call it after the last segment: overrides from the cursor on were never reached. At most
    // five are named.
    void reportUnusedOverrides() const
    {
        if (m_cursor >= m_overrides.size())
            return;
        std::string words;
        for (std::size_t i = m_cursor; i < m_overrides.size() && i < m_cursor + 5; ++i)
            words += (words.empty() ? "" : ", ") + m_overrides[i].word;
        logger().warning("Unused phonetic overrides for words: " + words);
    }

private:
    Result<std::optional<std::vector<std::string>>> lookup(const std::string& word, const std::string& key,
                                                           std::set<std::string>& missing) const
    {
        return KokoroChunker::resolvePhonemes(word, key, m_inputs.lower, m_inputs.caseSensitive, m_inputs.vocabulary, missing);
    }

    // Returns the override tokens for a word, or an empty list to fall back to the lexicon. With
    // overrides at 3 and 7, a request for 5 logs 3 as stale and passes it, returns nothing, and
    // leaves 7 waiting. This relies on word indexes that only rise from call to call.
    std::vector<std::string> overrideFor(std::int64_t wordIndex)
    {
        while (m_cursor < m_overrides.size() && m_overrides[m_cursor].wordIndex < wordIndex) {
            const TtsPhoneticOverride& stale = m_overrides[m_cursor];
            logger().error("Skipping stale phonetic override for word: " + stale.word + " (index "
                           + std::to_string(stale.wordIndex) + ")");
            ++m_cursor;
        }
        if (m_cursor >= m_overrides.size() || m_overrides[m_cursor].wordIndex != wordIndex)
            return {};
        // The override is used up even when it yields no valid tokens.
        const TtsPhoneticOverride& matching = m_overrides[m_cursor++];
        std::vector<std::string> tokens = KokoroChunker::overrideTokens(matching, m_inputs.vocabulary);
        if (tokens.empty()) {
            logger().warning("Phonetic override for word index " + std::to_string(matching.wordIndex) + " (word: "
                             + matching.word + ") produced no valid tokens; falling back to lexicon");
        }
        return tokens;
    }

    // Adds a word's phonemes, taking an override before the lexicon. Each successful path raises
    // m_wordIndex once, including words with no key or no phonemes; otherwise later overrides
    // would land on the wrong words.
    Status addWord(const std::string& word, std::set<std::string>& missing, std::vector<TextChunk>& chunks)
    {
        const std::string key = KokoroChunker::lookupKey(word);
        if (key.empty()) {
            ++m_wordIndex;
            return std::nullopt;
        }
        std::vector<std::string> tokens = overrideFor(m_wordIndex);
        if (tokens.empty()) {
            auto found = lookup(word, key, missing);
            if (!found)
                return found.error();
            if (!found.value()) {
                ++m_wordIndex;
                return std::nullopt;
            }
            tokens = *found.value();
        }
        const int n = static_cast<int>(tokens.size());
        // With a budget of 10, a count of 6 and a 4-token word after another word, 6 + 4 + 1 is
        // 11, so the chunk is emitted first. A word that is over the budget by itself is not split
        // and goes into an empty chunk.
        if (m_count + n + (m_lastWasWord ? 1 : 0) > m_budget && !m_phonemes.empty())
            emitChunk(chunks);
        // Tested again after the emit, which clears the flag, so a new chunk does not start with a
        // space token.
        if (m_lastWasWord) {
            m_phonemes.push_back(" ");
            ++m_count;
        }
        m_phonemes.insert(m_phonemes.end(), tokens.begin(), tokens.end());
        m_count += n;
        m_words.push_back(word);
        m_atoms.push_back(word);
        m_lastWasWord = true;
        ++m_wordIndex;
        return std::nullopt;
    }

    // Turns the collected state into a chunk and clears it for the next one; does nothing when no
    // phonemes are waiting.
    void emitChunk(std::vector<TextChunk>& chunks)
    {
        if (m_phonemes.empty())
            return;
        if (m_phonemes.back() == " ") {
            m_phonemes.pop_back();
            --m_count;
        }
        std::string text;
        // Rebuilds readable text from the atoms: "Hello", "," and "world" become "Hello, world".
        for (const std::string& raw : m_atoms) {
            const std::string atom = UnicodeText::trim(raw);
            if (atom.empty())
                continue;
            if (text.empty())
                text = atom;
            else
                text += (KokoroChunker::startsWithClosingMark(atom) ? "" : " ") + atom;
        }
        chunks.push_back(TextChunk{m_words, m_atoms, m_phonemes, 0.0f, 0, UnicodeText::trim(text)});
        m_words.clear();
        m_atoms.clear();
        m_phonemes.clear();
        m_count = 0;
        m_lastWasWord = false;
    }

    const KokoroChunker::Inputs& m_inputs;
    int m_budget;
    std::vector<TtsPhoneticOverride> m_overrides;
    // Position of the next word in the whole text, the number overrides are matched against.
    std::int64_t m_wordIndex = 0;
    // First override not yet used or skipped.
    std::size_t m_cursor = 0;
    std::vector<std::string> m_words;
    std::vector<std::string> m_atoms;
    std::vector<std::string> m_phonemes;
    // Kept equal to the size of m_phonemes, space tokens included.
    int m_count = 0;
    bool m_lastWasWord = false;
};

}

// Leaves room below the model's capacity, among other things for the zero encodePhonemes puts at
// each end. A capacity of 100 gives 86, or 85 with one reserved; results under 2 become 1, so a
// capacity of 15 gives 1 and the budget stays positive.
int KokoroChunker::budget(int capacity, bool reserveOne)
{
    const int r = capacity - 2 - 12 - (reserveOne ? 1 : 0);
    return r >= 2 ? r : 1;
}

// Never above the budget, which is at least 1; mergeShortSentences depends on that.
int KokoroChunker::mergeThreshold(int budget)
{
    return std::max(1, std::min(budget, TtsConstants::maxChunkTokens));
}

// Blank text gives an empty list, not an error. A failed token count or lookup ends the call and
// drops the chunks built so far.
Result<std::vector<TextChunk>> KokoroChunker::chunk(const std::string& text, const Inputs& inputs)
{
    const std::string trimmed = UnicodeText::trim(text);
    if (trimmed.empty())
        return std::vector<TextChunk>{};
    const int tokenBudget = budget(inputs.capacity, inputs.reserveOne);
    const int threshold = mergeThreshold(tokenBudget);
    std::vector<std::string> sentences;
    for (const std::string& sentence : splitSentences(normalizeLineBreaks(trimmed))) {
        const std::string kept = UnicodeText::trim(sentence);
        if (!kept.empty())
            sentences.push_back(kept);
    }
    if (sentences.empty()) {
        logger().info("Kokoro chunker produced no segments after refinement");
        return std::vector<TextChunk>{};
    }
    ChunkerRun run(inputs, tokenBudget);
    auto merged = run.mergeShortSentences(sentences, threshold);
    if (!merged)
        return merged.error();
    const std::vector<std::string>& mergedSegments = merged.value().empty() ? sentences : merged.value();
    std::vector<std::string> segments;
    for (std::size_t i = 0; i < mergedSegments.size(); ++i) {
        // Sentences over the merge threshold came through whole, so each segment is measured
        // against the budget before it is kept.
        auto count = run.countTokens(mergedSegments[i], tokenBudget);
        if (!count)
            return count.error();
        if (count.value() <= tokenBudget) {
            segments.push_back(mergedSegments[i]);
            continue;
        }
        auto grouped = run.groupPieces(splitAtClausePunctuation(mergedSegments[i]));
        if (!grouped)
            return grouped.error();
        if (grouped.value().empty()) {
            logger().error("segmentsByPeriodsSplit[" + std::to_string(i)
                           + "]: no punctuation-based split within capacity; deferring to chunk builder");
            segments.push_back(mergedSegments[i]);
        } else {
            segments.insert(segments.end(), grouped.value().begin(), grouped.value().end());
        }
    }
    std::vector<TextChunk> chunks;
    for (const std::string& segment : segments) {
        if (Status status = run.buildChunks(segment, chunks))
            return *status;
    }
    // The cursor is final only once all segments are built.
    run.reportUnusedOverrides();
    return chunks;
}

// Replaces each run of line breaks with one space: "a\n\nb" becomes "a b", since empty pieces are
// not kept. Text without a break is returned as it is.
std::string KokoroChunker::normalizeLineBreaks(const std::string& text)
{
    std::vector<std::string> pieces;
    std::string current;
    bool sawBreak = false;
    for (const std::string& character : UnicodeText::characters(text)) {
        const std::u32string scalars = UnicodeText::toScalars(character);
        // Text is walked by whole characters, so the pair "\r\n" may arrive as one; its first
        // scalar is enough to recognise it.
        if (!scalars.empty() && lineBreaks.find(scalars.front()) != std::u32string::npos) {
            sawBreak = true;
            if (!current.empty())
                pieces.push_back(current);
            current.clear();
        } else {
            current += character;
        }
    }
    if (!sawBreak)
        return text;
    if (!current.empty())
        pieces.push_back(current);
    std::string joined;
    for (const std::string& piece : pieces)
        joined += (joined.empty() ? "" : " ") + piece;
    return joined;
}

// Trims each sentence and drops blank ones. The result is never empty, because the text itself
// stands in when nothing is found.
std::vector<std::string> KokoroChunker::splitSentences(const std::string& text)
{
    std::vector<std::string> sentences;
    for (const Piece& piece : breakPieces(text, true)) {
        const std::string sentence = UnicodeText::trim(piece.text);
        if (!sentence.empty())
            sentences.push_back(sentence);
    }
    if (sentences.empty())
        sentences.push_back(text);
    return sentences;
}

// Only the second part is trimmed. "Hi" and "there" give "Hi there", while "Hi" and ", you" give
// "Hi, you".
std::string KokoroChunker::joinSegments(const std::string& a, const std::string& b)
{
    const std::string tail = UnicodeText::trim(b);
    if (tail.empty())
        return a;
    if (a.empty())
        return tail;
    return startsWithClosingMark(tail) ? a + tail : a + " " + tail;
}

// Cuts after commas, semicolons and colons, leaving the mark with the text before it: "one, two;
// three" gives "one,", "two;" and "three".
std::vector<std::string> KokoroChunker::splitAtClausePunctuation(const std::string& segment)
{
    if (segment.empty())
        return {};
    std::vector<std::string> pieces;
    std::size_t lastCut = 0;
    for (const Piece& token : breakPieces(segment, false)) {
        // ICU keeps a number such as "1,000" as one piece with a number status, so its comma does
        // not cause a cut.
        const bool punctuation = token.status == UBRK_WORD_NONE && !UnicodeText::isWhiteSpaceCharacter(token.text);
        if (!punctuation || token.text.find_first_of(",;:") == std::string::npos)
            continue;
        std::size_t cut = token.end;
        for (const std::string& separator : clauseSeparators) {
            if (segment.compare(cut, separator.size(), separator) == 0) {
                cut += separator.size();
                break;
            }
        }
        // The lengths are unsigned, so a cut behind the last one would wrap around in the
        // subtraction below.
        if (cut < lastCut)
            continue;
        const std::string piece = UnicodeText::trim(segment.substr(lastCut, cut - lastCut));
        if (!piece.empty())
            pieces.push_back(piece);
        lastCut = cut;
    }
    // Picks up the text after the last mark, or the whole segment when it had none.
    const std::string rest = UnicodeText::trim(segment.substr(lastCut));
    if (!rest.empty())
        pieces.push_back(rest);
    if (pieces.empty())
        pieces.push_back(segment);
    return pieces;
}

// Only the first scalar decides, and empty text counts as no mark.
bool KokoroChunker::startsWithClosingMark(const std::string& text)
{
    const std::u32string scalars = UnicodeText::toScalars(text);
    return !scalars.empty() && closingMarks.find(scalars.front()) != std::u32string::npos;
}

}
