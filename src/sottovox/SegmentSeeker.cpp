/*
 * Turns the decoded tokens of one window into timed segments and works out where the next window
 * begins. A silence check comes first; then pairs of adjacent timestamp tokens mark the cuts, and
 * a slice takes its start and end from the first and last timestamp inside it. How the token list
 * ends decides whether seek moves by the full window or just to the last timestamp, which leaves
 * the audio after it to the next window.
 */
#include "SegmentSeeker.h"

namespace sottovox {

namespace {

std::string segmentText(const std::vector<std::int64_t>& tokens, bool skipSpecialTokens, const WhisperTokenizer& tokenizer)
{
    if (!skipSpecialTokens)
        return tokenizer.textFromTokens(tokens);
    std::vector<std::int64_t> text;
    for (std::int64_t token : tokens)
        if (token < tokenizer.specialTokens().specialTokenBegin)
            text.push_back(token);
    return tokenizer.textFromTokens(text);
}

} // namespace

std::pair<std::int64_t, std::optional<std::vector<TranscriptionSegment>>> SegmentSeeker::splitIntoSegments(
    const DecodingResult& result, const DecodingOptions& options, std::int64_t segmentCount, std::int64_t seek,
    std::int64_t segmentSize, std::int64_t sampleRate, std::int64_t timeToken, const WhisperTokenizer& tokenizer) const
{
    // A high no-speech probability is overruled when a log probability threshold is set and the
    // average lies above it.
    const bool silent = options.noSpeechThreshold && result.noSpeechProb > *options.noSpeechThreshold &&
                        !(options.logProbThreshold && result.avgLogProb > *options.logProbThreshold);
    if (silent)
        return {seek + segmentSize, std::nullopt};

    const std::vector<std::int64_t>& tokens = result.tokens;
    const size_t n = tokens.size();
    std::vector<bool> isTimestamp(n);
    for (size_t i = 0; i < n; ++i)
        isTimestamp[i] = tokens[i] >= timeToken;
    // True when a lone timestamp at n - 2 closes the text and one other token follows it.
    const bool singleTimestampEnding = n >= 3 && !isTimestamp[n - 3] && isTimestamp[n - 2] && !isTimestamp[n - 1];
    const bool noTimestampEnding = n >= 3 && !isTimestamp[n - 3] && !isTimestamp[n - 2] && !isTimestamp[n - 1];
    std::vector<size_t> sliceEnds;
    for (size_t i = 1; i < n; ++i)
        if (isTimestamp[i - 1] && isTimestamp[i])
            sliceEnds.push_back(i);
    const float timeOffset = float(seek) / float(sampleRate);

    std::vector<TranscriptionSegment> segments;
    const auto addSegment = [&](size_t from, size_t to, float start, float end) {
        TranscriptionSegment segment;
        segment.id = segmentCount + std::int64_t(segments.size());
        segment.seek = seek;
        segment.start = start;
        segment.end = end;
        segment.tokens.assign(tokens.begin() + std::ptrdiff_t(from), tokens.begin() + std::ptrdiff_t(to));
        // The log probabilities may be fewer than the tokens; the segment then gets a shorter
        // list.
        for (size_t i = from; i < to && i < result.tokenLogProbs.size(); ++i)
            segment.tokenLogProbs.push_back(result.tokenLogProbs[i]);
        segment.text = segmentText(segment.tokens, options.skipSpecialTokens, tokenizer);
        segment.temperature = result.temperature;
        segment.avgLogprob = result.avgLogProb;
        segment.compressionRatio = result.compressionRatio;
        segment.noSpeechProb = result.noSpeechProb;
        segments.push_back(std::move(segment));
    };

    if (sliceEnds.empty()) {
        float duration = float(segmentSize) / float(sampleRate);
        // With no cut, the last timestamp above zero gives the end: timeToken + 250 means 5
        // seconds. The window length stands if there is none.
        for (auto it = tokens.rbegin(); it != tokens.rend(); ++it)
            if (*it > timeToken) {
                duration = float(*it - timeToken) * 0.02f;
                break;
            }
        addSegment(0, n, timeOffset, timeOffset + duration);
        return {seek + segmentSize, segments};
    }

    // Text after the last pair needs a cut of its own. With T for timeToken, the tokens T+0, a,
    // T+100, T+100, b, T+200, e have a cut at 3 and gain one at 6, which gives segments of 0 to 2
    // s and 2 to 4 s and leaves out e.
    if (singleTimestampEnding)
        sliceEnds.push_back(n - 1);
    else if (noTimestampEnding)
        sliceEnds.push_back(n);
    size_t start = 0;
    for (size_t end : sliceEnds) {
        std::int64_t first = -1, last = -1;
        for (size_t i = start; i < end; ++i)
            if (isTimestamp[i]) {
                first = first < 0 ? tokens[i] : first;
                last = tokens[i];
            }
        if (first >= 0)
            addSegment(start, end, timeOffset + float(first - timeToken) * 0.02f, timeOffset + float(last - timeToken) * 0.02f);
        start = end;
    }
    if (noTimestampEnding)
        return {seek + segmentSize, segments};
    const size_t lastEnd = sliceEnds.back();
    // After a lone closing timestamp the last cut lies just past it, hence the - 1; otherwise the
    // cut is itself the second timestamp of a pair. In the example above T+200 moves seek by 4 s,
    // or 64000 samples at 16 kHz.
    const std::int64_t seekToken = singleTimestampEnding ? tokens[lastEnd - 1] : tokens[lastEnd];
    const float advance = float(seekToken - timeToken) * 0.02f * float(sampleRate);
    return {seek + std::int64_t(advance), segments};
}

} // namespace sottovox
