/*
 * Finds when each word was spoken and stores the words in their segments. The tokens of all
 * segments are joined into one list and matched to audio frames by the cheapest path through the
 * alignment weights; where the path moves to a new token, that token starts. Tokens are then
 * grouped into words, overlong words are trimmed, punctuation is joined to its neighbours, and the
 * words are dealt back to the segments by counting text tokens. Times are relative to the window
 * until that last step adds the seek offset.
 */
#include "SegmentSeeker.h"

#include "Logging.h"
#include "Utf8Text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <set>

namespace sottovox {

namespace {

// The whole word must be the mark: "." matches, "end." does not.
bool isSentenceEnd(const std::string& word)
{
    static const std::set<std::string> marks{".", "\u3002", "!", "\uff01", "?", "\uff1f"};
    return marks.count(word) > 0;
}

float round2(float x)
{
    return std::round(x * 100.0f) / 100.0f;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A substring test: several marks match only if they stand in the set in that order, and empty
// text matches any set.
bool contains(const std::string& set, const std::string& text)
{
    return set.find(text) != std::string::npos;
}

std::string shapeText(const std::vector<std::int64_t>& shape)
{
    std::string text = "[";
    for (size_t i = 0; i < shape.size(); ++i)
        text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

} // namespace

Result<SegmentSeeker::Path, WhisperError> SegmentSeeker::alignmentPath(const mlrt::MultiArray& matrix)
{
    if (matrix.shape().size() != 2)
        return WhisperError(WhisperError::Kind::segmentingFailed, "Invalid alignment matrix shape");
    const std::int64_t n = matrix.shape()[0], m = matrix.shape()[1];
    const size_t width = size_t(m + 1);
    // The table has an extra row and column in front. Their infinite cost, with zero in the corner
    // alone, forces the path to begin at the first token and first frame.
    std::vector<double> cost(size_t(n + 1) * width, std::numeric_limits<double>::infinity());
    std::vector<int8_t> trace(size_t(n + 1) * width, -1);
    cost[0] = 0;
    // The border directions lead back to the corner, so the walk back ends even if it meets an
    // edge.
    for (size_t j = 1; j < width; ++j)
        trace[j] = 2;
    for (std::int64_t i = 1; i <= n; ++i)
        trace[size_t(i) * width] = 1;
    for (std::int64_t i = 1; i <= n; ++i) {
        for (std::int64_t j = 1; j <= m; ++j) {
            // The weight is subtracted because the search minimises: strong attention makes a cell
            // cheap.
            const double w = matrix.value((i - 1) * m + (j - 1));
            const double c0 = cost[size_t(i - 1) * width + size_t(j - 1)] - w;
            const double c1 = cost[size_t(i - 1) * width + size_t(j)] - w;
            const double c2 = cost[size_t(i) * width + size_t(j - 1)] - w;
            double best = c2;
            int8_t from = 2;
            // The diagonal or the row step must be strictly below both others to win; in every
            // other case the path stays on the same token and moves one frame.
            if (c0 < c1 && c0 < c2) {
                best = c0;
                from = 0;
            } else if (c1 < c0 && c1 < c2) {
                best = c1;
                from = 1;
            }
            cost[size_t(i) * width + size_t(j)] = best;
            trace[size_t(i) * width + size_t(j)] = from;
        }
    }
    Path path;
    std::int64_t i = n, j = m;
    // Walks back from the last cell, so the lists come out reversed. For weights 0.9, 0.8, 0.1
    // over 0.1, 0.2, 0.9 the result is text 0, 0, 1, 1 and time 0, 1, 1, 2.
    while (i > 0 || j > 0) {
        path.textIndexes.push_back(i - 1);
        path.timeIndexes.push_back(j - 1);
        switch (trace[size_t(i) * width + size_t(j)]) {
        case 0:
            --i;
            --j;
            break;
        case 1:
            --i;
            break;
        default:
            --j;
            break;
        }
    }
    std::reverse(path.textIndexes.begin(), path.textIndexes.end());
    std::reverse(path.timeIndexes.begin(), path.timeIndexes.end());
    return path;
}

std::vector<WordTiming> SegmentSeeker::wordAlignment(const std::vector<std::int64_t>& tokens, const mlrt::MultiArray& matrix,
                                                     const std::vector<float>& logProbs, const WhisperTokenizer& tokenizer,
                                                     const Path& path)
{
    const WordSplit split = tokenizer.splitIntoWords(tokens);
    // A split with fewer than two groups yields no words at all.
    if (split.second.size() < 2)
        return {};
    std::vector<float> starts{0.0f}, ends;
    std::int64_t previous = path.textIndexes.empty() ? -1 : path.textIndexes.front();
    // A token ends at the frame where the next one starts, 0.02 s per frame. The path 0, 0, 1, 1
    // over frames 0, 1, 1, 2 gives starts 0 and 0.02 and ends 0.02 and 0.04.
    for (size_t p = 1; p < path.textIndexes.size(); ++p)
        if (path.textIndexes[p] != previous) {
            previous = path.textIndexes[p];
            starts.push_back(float(path.timeIndexes[p]) * 0.02f);
            ends.push_back(float(path.timeIndexes[p]) * 0.02f);
        }
    ends.push_back(path.timeIndexes.empty() ? float(matrix.shape()[1]) * 0.02f : float(path.timeIndexes.back()) * 0.02f);
    std::vector<WordTiming> words;
    size_t a = 0;
    for (size_t w = 0; w < split.second.size(); ++w) {
        const size_t b = a + split.second[w].size();
        // Stops at the first word whose tokens lack a time or log probability, or that has no
        // tokens; the words before it are kept.
        if (b > starts.size() || b > ends.size() || b > logProbs.size() || b == a)
            break;
        // The exponent of the mean is the geometric mean of the token probabilities: logs of -0.1
        // and -0.3 give about 0.82.
        const float meanLogProb = std::accumulate(logProbs.begin() + std::ptrdiff_t(a), logProbs.begin() + std::ptrdiff_t(b), 0.0f) /
                                  float(b - a);
        words.push_back(WordTiming{split.first[w], split.second[w], starts[a], ends[b - 1], std::exp(meanLogProb)});
        a = b;
    }
    return words;
}

// Words without a positive duration are left out. An even count takes the upper middle value: 0.2,
// 0.3, 0.5, 0.9 gives a median of 0.5 and a limit of 1.0. The cap of 0.7 keeps the limit at 1.4 or
// less, and no durations give zero for both.
std::pair<float, float> SegmentSeeker::wordDurationLimits(const std::vector<WordTiming>& words)
{
    std::vector<float> durations;
    for (const WordTiming& word : words)
        if (word.end - word.start > 0)
            durations.push_back(word.end - word.start);
    std::sort(durations.begin(), durations.end());
    const float median = std::min(durations.empty() ? 0.0f : durations[durations.size() / 2], 0.7f);
    return {median, 2 * median};
}

std::vector<WordTiming> SegmentSeeker::trimLongWordDurations(std::vector<WordTiming> words, float maxDuration)
{
    // The first word has no predecessor to compare with and is left to buildWordTimings. With a
    // limit of 1.0, a "." at 3 to 5 s becomes 3 to 4, and a word after it at 5 to 8 s becomes 7 to
    // 8: the pause is taken off the side where it lies.
    for (size_t i = 1; i < words.size(); ++i) {
        if (words[i].end - words[i].start <= maxDuration)
            continue;
        if (isSentenceEnd(words[i].word))
            words[i].end = words[i].start + maxDuration;
        else if (isSentenceEnd(words[i - 1].word))
            words[i].start = words[i].end - maxDuration;
    }
    return words;
}

std::vector<WordTiming> SegmentSeeker::attachPunctuation(const std::vector<WordTiming>& words, const std::string& leading,
                                                         const std::string& trailing)
{
    if (words.empty())
        return {};
    std::vector<WordTiming> led;
    if (!contains(leading, Utf8Text::trimmedBlanks(words[0].word)))
        led.push_back(words[0]);
    for (size_t i = 1; i < words.size(); ++i) {
        const WordTiming& prev = words[i - 1];
        const WordTiming& cur = words[i];
        // An opening mark counts only with a blank before it. It joins the next word, whose times
        // and probability stay: " (" and "hello" become " (hello". The mark was the last entry
        // added, so it is replaced, unless it was the very first word and was held back above.
        if (!prev.word.empty() && isBlank(prev.word[0]) && contains(leading, Utf8Text::trimmedBlanks(prev.word))) {
            WordTiming merged = cur;
            merged.word = prev.word + cur.word;
            merged.tokens = prev.tokens;
            merged.tokens.insert(merged.tokens.end(), cur.tokens.begin(), cur.tokens.end());
            if (led.empty())
                led.push_back(merged);
            else
                led.back() = merged;
        } else {
            led.push_back(cur);
        }
    }
    if (led.empty())
        return {};
    std::vector<WordTiming> trailed{led[0]};
    for (size_t i = 1; i < led.size(); ++i) {
        const WordTiming& prev = led[i - 1];
        const WordTiming& cur = led[i];
        // The test looks at the unmerged predecessor but joins to the merged word, so "wait", "!"
        // and "?" grow into "wait!?". The start, end and probability of the first part stay; the
        // mark does not lengthen the word.
        if (!prev.word.empty() && prev.word.back() != ' ' && contains(trailing, Utf8Text::trimmedBlanks(cur.word))) {
            WordTiming merged = trailed.back();
            merged.word = trailed.back().word + cur.word;
            merged.tokens.insert(merged.tokens.end(), cur.tokens.begin(), cur.tokens.end());
            trailed.back() = merged;
        } else {
            trailed.push_back(cur);
        }
    }
    std::vector<WordTiming> kept;
    // Marks that found no word to join are dropped here, together with empty words.
    for (const WordTiming& word : trailed)
        if (!word.word.empty() && !contains(trailing, word.word) && !contains(leading, word.word))
            kept.push_back(word);
    return kept;
}

std::vector<TranscriptionSegment> SegmentSeeker::buildWordTimings(std::vector<TranscriptionSegment> segments,
                                                                  const std::vector<WordTiming>& words, std::int64_t seek,
                                                                  const WhisperTokenizer& tokenizer, float lastSpeechTimestamp,
                                                                  float medianDuration, float maxDuration)
{
    const std::int64_t specialBegin = tokenizer.specialTokens().specialTokenBegin;
    const float timeOffset = float(seek) / 16000.0f;
    size_t wordIndex = 0;
    for (size_t s = 0; s < segments.size(); ++s) {
        TranscriptionSegment& segment = segments[s];
        // Special tokens are not counted, so a segment takes words until its own text tokens are
        // used up. The word index runs on across segments, which therefore must be in the same
        // order as the words.
        const auto textCount = std::count_if(segment.tokens.begin(), segment.tokens.end(), [&](std::int64_t t) { return t < specialBegin; });
        std::int64_t consumed = 0;
        std::vector<WordTiming> list;
        while (consumed < textCount && wordIndex < words.size()) {
            const WordTiming& timing = words[wordIndex++];
            std::vector<std::int64_t> textTokens;
            for (std::int64_t t : timing.tokens)
                if (t < specialBegin)
                    textTokens.push_back(t);
            // A word made only of special tokens, such as timestamps, is passed over without using
            // up the count.
            if (textTokens.empty())
                continue;
            // A word that mixes text and special tokens is decoded again from its text tokens
            // alone.
            const std::string text = textTokens.size() == timing.tokens.size() ? timing.word : tokenizer.textFromTokens(textTokens);
            float start = round2(timing.start + timeOffset);
            const float end = round2(timing.end + timeOffset);
            // A very short word is widened to the left by up to half a median, but not past the
            // end of what came before. With a median of 0.4, a word at 2.00 to 2.05 after an end
            // of 1.70 starts at 1.80.
            if (end - start < 0.25f * medianDuration) {
                std::optional<float> previousEnd;
                if (!list.empty())
                    previousEnd = list.back().end;
                else if (s > 0)
                    previousEnd = segments[s - 1].end;
                if (previousEnd && start > *previousEnd)
                    start = round2(start - std::min(0.5f * medianDuration, start - *previousEnd));
            }
            list.push_back(WordTiming{text, textTokens, start, end, round2(timing.probability)});
            consumed += std::int64_t(textTokens.size());
        }
        // Without words the segment keeps its times, and the last speech time stays as it was.
        if (list.empty()) {
            segment.words = std::vector<WordTiming>{};
            continue;
        }
        WordTiming& w0 = list.front();
        // After a long gap the first word tends to absorb the silence. With a median of 0.5, a
        // limit of 1.0 and last speech at 2.0, a word at 2.0 to 6.0 is cut to 5.0 to 6.0.
        if (w0.end - lastSpeechTimestamp > 4 * medianDuration &&
            (w0.end - w0.start > maxDuration || (list.size() > 1 && list[1].end - w0.start > 2 * maxDuration))) {
            // If the second word is too long as well, the border between the two moves first,
            // since the new start is counted from the first word's end.
            if (list.size() > 1 && list[1].end - list[1].start > maxDuration) {
                const float boundary = std::max(list[1].end * 0.5f, list[1].end - maxDuration);
                w0.end = boundary;
                list[1].start = boundary;
            }
            w0.start = std::max(lastSpeechTimestamp, w0.end - maxDuration);
        }
        // A word that starts over half a second before its segment but ends inside is pulled in:
        // segment start 10.0, word 9.0 to 10.3 and median 0.5 give a word start of 9.8. Otherwise
        // the segment takes the word's start.
        if (w0.end > segment.start && segment.start - 0.5f > w0.start)
            w0.start = std::max(0.0f, std::min(w0.end - medianDuration, segment.start));
        else
            segment.start = w0.start;
        WordTiming& wl = list.back();
        // The same at the other end: segment end 12.0, word 11.8 to 13.0 and median 0.5 give a
        // word end of 12.3.
        if (segment.end > wl.start && segment.end + 0.5f < wl.end)
            wl.end = std::max(wl.start + medianDuration, segment.end);
        else
            segment.end = wl.end;
        // The adjusted end is the reference for the gap test of the next segment.
        lastSpeechTimestamp = segment.end;
        segment.words = std::move(list);
    }
    return segments;
}

Result<std::vector<TranscriptionSegment>, WhisperError> SegmentSeeker::attachWordTimings(
    std::vector<TranscriptionSegment> segments, const mlrt::MultiArray& alignmentWeights, const WhisperTokenizer& tokenizer,
    std::int64_t seek, const std::string& leadingPunctuation, const std::string& trailingPunctuation,
    float lastSpeechTimestamp) const
{
    std::vector<std::int64_t> tokens;
    std::vector<float> logProbs;
    for (const TranscriptionSegment& segment : segments) {
        for (size_t i = 0; i < segment.tokens.size(); ++i) {
            tokens.push_back(segment.tokens[i]);
            if (i < segment.tokenLogProbs.size())
                if (const auto found = segment.tokenLogProbs[i].find(segment.tokens[i]); found != segment.tokenLogProbs[i].end())
                    logProbs.push_back(found->second);
        }
    }
    if (alignmentWeights.shape().empty())
        return WhisperError(WhisperError::Kind::segmentingFailed, "Invalid shape in alignmentWeights");
    const std::int64_t frames = alignmentWeights.shape().back();
    // The weights may have more rows than there are tokens, or fewer; just the shared rows are
    // aligned.
    const std::int64_t rows = std::min<std::int64_t>(std::int64_t(tokens.size()), alignmentWeights.shape()[0]);
    auto matrix = mlrt::MultiArray::make({rows, frames}, alignmentWeights.type());
    if (!matrix)
        return WhisperError(WhisperError::Kind::segmentingFailed, matrix.error().message);
    // One flat index serves both arrays because the copy keeps the full row width.
    for (std::int64_t r = 0; r < rows; ++r)
        for (std::int64_t j = 0; j < frames; ++j)
            matrix.value().setValue(r * frames + j, alignmentWeights.value(r * frames + j));
    Logging::debug("Alignment weights shape: " + shapeText(matrix.value().shape()));
    auto path = alignmentPath(matrix.value());
    if (!path)
        return path.error();
    // Can only shorten the list, so that tokens and matrix rows match one to one.
    tokens.resize(size_t(rows));
    std::vector<WordTiming> words = wordAlignment(tokens, matrix.value(), logProbs, tokenizer, path.value());
    const auto [median, maximum] = wordDurationLimits(words);
    // Trimming must come before punctuation is joined, because it looks for sentence marks that
    // are still words of their own.
    words = trimLongWordDurations(std::move(words), maximum);
    if (!words.empty())
        words = attachPunctuation(words, leadingPunctuation, trailingPunctuation);
    return buildWordTimings(std::move(segments), words, seek, tokenizer, lastSpeechTimestamp, median, maximum);
}

} // namespace sottovox
