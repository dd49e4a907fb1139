/*
 * Cuts a recording into overlapping windows, runs each through the AsrManager, and joins the token
 * lists into one result. Windows are decoded in order with a single decoder state that is reset
 * before each, and their tokens are then folded left to right by mergeChunks. Where two lists
 * overlap, the merge looks for tokens both sides agree on: first an unbroken run, then a common
 * subsequence, and failing both it cuts at the midpoint in time. The samples are held by the
 * processor and are not changed by a run.
 */
#include "ChunkProcessor.h"

#include "ASRError.h"
#include "AsrManager.h"

#include <algorithm>
#include <cmath>

namespace marlowave {

namespace {

// The time limit is exclusive, so a zero tolerance matches nothing. It keeps a repeated word from
// pairing with a distant occurrence of the same token.
bool agree(const ChunkProcessor::IndexedToken& a, const ChunkProcessor::IndexedToken& b, double tolerance)
{
    return a.token.tokenId == b.token.tokenId && std::abs(a.start - b.start) < tolerance;
}

}

ChunkProcessor::ChunkProcessor(std::vector<float> audioSamples, AppLogger logger, std::int64_t sampleRate, double overlapSeconds)
    : m_audioSamples(std::move(audioSamples)), m_logger(std::move(logger)), m_sampleRate(sampleRate), m_overlapSeconds(overlapSeconds)
{
}

std::int64_t ChunkProcessor::chunkStride() const
{
    // The cap holds the overlap to half a window, so a long overlap cannot stall the advance. At
    // 16000 Hz, 2 seconds are 32000 samples and the stride is 207840.
    const auto overlap = std::int64_t(double(m_sampleRate) * m_overlapSeconds);
    return windowSamples - std::min(overlap, maxOverlapSamples);
}

double ChunkProcessor::frameDuration() const
{
    return double(AsrManager::samplesPerFrame) / double(m_sampleRate);
}

Result<ASRResult> ChunkProcessor::process(AsrManager& manager, std::chrono::steady_clock::time_point startTime) const
{
    auto made = manager.makeDecoderState();
    if (!made)
        return made.error();
    TdtDecoderState state = made.value();
    const auto total = std::int64_t(m_audioSamples.size());
    std::vector<std::vector<WindowToken>> windows;
    // With that stride, 300000 samples make two windows: 0 to 239840 and 207840 to 300000. An
    // empty recording skips the loop and reaches makeResult with no tokens.
    for (std::int64_t start = 0; total > 0;) {
        const std::int64_t end = std::min(start + windowSamples, total);
        state.reset();
        std::vector<float> padded(m_audioSamples.begin() + start, m_audioSamples.begin() + end);
        // The model input has a fixed length, so the window is filled up with silence;
        // unpaddedLength below carries the real length.
        padded.resize(std::size_t(AsrManager::modelInputSamples), 0.0f);
        const bool last = start + windowSamples >= total;
        AsrManager::Pass pass;
        pass.unpaddedLength = end - start;
        // Rounded up so that a partly filled last frame still counts as audio.
        pass.actualAudioFrames = std::int64_t(std::ceil(double(end - start) / double(AsrManager::samplesPerFrame)));
        pass.isLastChunk = last;
        // The merge compares frames of different windows directly, so their timestamps have to
        // share one timeline; this gives the pass the window's place on it.
        pass.globalFrameOffset = start / AsrManager::samplesPerFrame;
        auto inference = manager.executeMLInference(padded, pass, state);
        if (!inference)
            return inference.error();
        const TdtHypothesis& hypothesis = inference->hypothesis;
        std::vector<WindowToken> tokens;
        if (!hypothesis.ySequence.empty() && inference->encoderSequenceLength != 0) {
            // One index reads all three arrays below, so unequal lengths would read past an end.
            if (hypothesis.timestamps.size() != hypothesis.ySequence.size()
                || hypothesis.tokenConfidences.size() != hypothesis.ySequence.size())
                return ASRError::processingFailed("Token, timestamp, and confidence arrays are misaligned");
            for (std::size_t i = 0; i < hypothesis.ySequence.size(); ++i)
                tokens.push_back({hypothesis.ySequence[i], hypothesis.timestamps[i], hypothesis.tokenConfidences[i]});
        }
        // A window without tokens is stored as an empty list, which mergeChunks passes over.
        windows.push_back(std::move(tokens));
        if (last)
            break;
        start += chunkStride();
        if (start >= total)
            break;
    }

    std::vector<WindowToken> merged = windows.empty() ? std::vector<WindowToken>{} : windows.front();
    for (std::size_t i = 1; i < windows.size(); ++i)
        merged = mergeChunks(merged, windows[i]);
    // A merge can take neighbouring tokens from different windows, so their frames may be out of
    // order. The stable sort keeps the merged order among tokens on the same frame.
    std::stable_sort(merged.begin(), merged.end(), [](const WindowToken& a, const WindowToken& b) { return a.frame < b.frame; });

    std::vector<std::int64_t> ids, frames;
    std::vector<float> confidences;
    for (const WindowToken& token : merged) {
        ids.push_back(token.tokenId);
        frames.push_back(token.frame);
        confidences.push_back(token.confidence);
    }
    return manager.makeResult(ids, frames, confidences, {}, total, startTime);
}

// Both lists are expected in frame order, since the last left token and the first right one set
// the bounds of the overlap.
std::vector<ChunkProcessor::WindowToken> ChunkProcessor::mergeChunks(const std::vector<WindowToken>& left,
                                                                     const std::vector<WindowToken>& right) const
{
    if (left.empty())
        return right;
    if (right.empty())
        return left;
    const double frame = frameDuration();
    // The end of the last left token, hence the extra frame.
    const double leftEnd = double(left.back().frame + 1) * frame;
    const double rightStart = double(right.front().frame) * frame;
    // The lists do not meet in time, so nothing can be duplicated and they are simply joined.
    if (rightStart >= leftEnd) {
        std::vector<WindowToken> joined = left;
        joined.insert(joined.end(), right.begin(), right.end());
        return joined;
    }
    const double tolerance = 0.5 * m_overlapSeconds;
    std::vector<IndexedToken> leftOverlap, rightOverlap;
    for (std::size_t i = 0; i < left.size(); ++i) {
        const double start = double(left[i].frame) * frame;
        // The margin of one overlap length on each side lets in tokens whose times differ a little
        // between the windows.
        if (start + frame > rightStart - m_overlapSeconds)
            leftOverlap.push_back({std::int64_t(i), left[i], start, start + frame});
    }
    for (std::size_t i = 0; i < right.size(); ++i) {
        const double start = double(right[i].frame) * frame;
        if (start < leftEnd + m_overlapSeconds)
            rightOverlap.push_back({std::int64_t(i), right[i], start, start + frame});
    }
    // The fallback when the lists share too little: with leftEnd at 14.8 s and rightStart at 13.2
    // s, left tokens starting up to 14.0 s are kept, and right tokens from there on.
    auto midpointCut = [&] {
        const double mid = (leftEnd + rightStart) / 2;
        std::vector<WindowToken> cut;
        for (const WindowToken& token : left)
            if (double(token.frame) * frame <= mid)
                cut.push_back(token);
        for (const WindowToken& token : right)
            if (double(token.frame) * frame >= mid)
                cut.push_back(token);
        return cut;
    };
    if (leftOverlap.size() < 2 || rightOverlap.size() < 2)
        return midpointCut();
    auto matches = findLongestContiguousMatch(leftOverlap, rightOverlap, tolerance);
    // The run must cover half of the left overlap, rounded down: 2 matches suffice for 5 tokens.
    // As there are at least 2 tokens here, the threshold is at least 1 and the matches passed on
    // are not empty.
    if (matches.size() >= leftOverlap.size() / 2)
        return mergeUsingMatches(matches, leftOverlap, rightOverlap, left, right);
    matches = findLongestCommonSubsequence(leftOverlap, rightOverlap, tolerance);
    if (!matches.empty())
        return mergeUsingMatches(matches, leftOverlap, rightOverlap, left, right);
    return midpointCut();
}

std::vector<ChunkProcessor::Match> ChunkProcessor::findLongestContiguousMatch(const std::vector<IndexedToken>& left,
                                                                              const std::vector<IndexedToken>& right,
                                                                              double tolerance)
{
    std::vector<Match> best;
    for (std::size_t i = 0; i < left.size(); ++i) {
        for (std::size_t j = 0; j < right.size(); ++j) {
            std::vector<Match> run;
            for (std::size_t k = 0; i + k < left.size() && j + k < right.size() && agree(left[i + k], right[j + k], tolerance); ++k)
                run.emplace_back(i + k, j + k);
            // Only a longer run replaces the best, so among equal runs the one starting earliest
            // in `left` wins.
            if (run.size() > best.size())
                best = std::move(run);
        }
    }
    return best;
}

std::vector<ChunkProcessor::Match> ChunkProcessor::findLongestCommonSubsequence(const std::vector<IndexedToken>& left,
                                                                                const std::vector<IndexedToken>& right,
                                                                                double tolerance)
{
    const std::size_t rows = left.size();
    const std::size_t columns = right.size();
    // table[i][j] is the longest match between the first i left and first j right tokens; the
    // extra zero row and column spare the edges a special case.
    std::vector<std::vector<int>> table(rows + 1, std::vector<int>(columns + 1, 0));
    for (std::size_t i = 1; i <= rows; ++i)
        for (std::size_t j = 1; j <= columns; ++j)
            table[i][j] = agree(left[i - 1], right[j - 1], tolerance) ? table[i - 1][j - 1] + 1
                                                                       : std::max(table[i - 1][j], table[i][j - 1]);
    std::vector<Match> matches;
    // Walks back from the full lists, so pairs come out last first and are reversed below. For
    // left A B C and right A C, with times in tolerance, it finds (2,1), skips B, then finds
    // (0,0).
    for (std::size_t i = rows, j = columns; i > 0 && j > 0;) {
        if (agree(left[i - 1], right[j - 1], tolerance)) {
            matches.emplace_back(i - 1, j - 1);
            --i;
            --j;
        } else if (table[i][j - 1] >= table[i - 1][j]) {
            --j;
        } else {
            --i;
        }
    }
    std::reverse(matches.begin(), matches.end());
    return matches;
}

// Needs at least one match, with indices rising on both sides, or the gap subtraction would wrap.
// Left 5 7 9 and right 7 8 9 10, matched on 7 and 9, give 5 7 8 9 10.
std::vector<ChunkProcessor::WindowToken> ChunkProcessor::mergeUsingMatches(const std::vector<Match>& matches,
                                                                           const std::vector<IndexedToken>& leftOverlap,
                                                                           const std::vector<IndexedToken>& rightOverlap,
                                                                           const std::vector<WindowToken>& left,
                                                                           const std::vector<WindowToken>& right)
{
    // Matches index the overlap lists; these two translate them to positions in the full lists.
    auto leftIndex = [&](std::size_t k) { return std::size_t(leftOverlap[matches[k].first].index); };
    auto rightIndex = [&](std::size_t k) { return std::size_t(rightOverlap[matches[k].second].index); };
    std::vector<WindowToken> merged(left.begin(), left.begin() + std::ptrdiff_t(leftIndex(0)));
    for (std::size_t k = 0; k < matches.size(); ++k) {
        merged.push_back(left[leftIndex(k)]);
        if (k + 1 == matches.size())
            break;
        const std::size_t leftGap = leftIndex(k + 1) - leftIndex(k) - 1;
        const std::size_t rightGap = rightIndex(k + 1) - rightIndex(k) - 1;
        // The side with more tokens between two matches is taken whole, on a tie the left; mixing
        // both could repeat words.
        if (rightGap > leftGap)
            merged.insert(merged.end(), right.begin() + std::ptrdiff_t(rightIndex(k) + 1), right.begin() + std::ptrdiff_t(rightIndex(k + 1)));
        else
            merged.insert(merged.end(), left.begin() + std::ptrdiff_t(leftIndex(k) + 1), left.begin() + std::ptrdiff_t(leftIndex(k + 1)));
    }
    // After the last match only the right list continues, so unmatched left tokens beyond it are
    // dropped.
    merged.insert(merged.end(), right.begin() + std::ptrdiff_t(rightIndex(matches.size() - 1) + 1), right.end());
    return merged;
}

}
