/*
 * Lines the tracks' samples up on one sample clock and hands them on as averaged mono audio. add()
 * trims a block against what its track already delivered and what was handed on, then queues the
 * remainder as a piece. take() and drain() differ only in how far they let mixUntil() go.
 * mixUntil() sums the pieces into the stretches that have sound and then moves m_handedOn forward,
 * which is the limit the next add() trims against.
 */
#include "capture/LiveTrackMix.h"

#include "capture/LiveRecognizer.h"

#include <algorithm>
#include <cmath>

// The first capture time seen becomes position 0, so a block captured earlier gets a negative
// position. With the origin at 1000000 us, a capture at 1500000 us lies at sample 8000.
qint64 LiveTrackMix::position(qint64 captureUs)
{
    if (!m_originUs)
        m_originUs = captureUs;
    return std::llround(double(captureUs - *m_originUs) * LiveRecognizer::sampleRate / 1e6);
}

void LiveTrackMix::add(int track, qint64 captureUs, std::span<const float> samples)
{
    Track& into = m_tracks[track];
    qint64 at = position(captureUs);
    const auto slack = qint64(slackSeconds * LiveRecognizer::sampleRate);
    // Snapping to the track's end avoids tiny gaps and cuts. The slack is 1600 samples: after an
    // end at 8000, a block placed at 9000 starts at 8000, while one at 10000 keeps its gap.
    if (into.end && std::llabs(at - *into.end) <= slack)
        at = *into.end;
    const qint64 end = at + qint64(samples.size());
    // What overlaps the track's own earlier samples, or was handed on already, is too late to be heard.
    const qint64 from = std::max({at, into.end.value_or(at), m_handedOn.value_or(at)});
    // Moves on even when the whole block comes too late, so the next block is still measured
    // against the end of this one.
    into.end = std::max(into.end.value_or(end), end);
    if (from >= end)
        return;
    into.pieces.push_back({from, std::vector<float>(samples.begin() + (from - at), samples.end())});
}

std::vector<float> LiveTrackMix::take()
{
    std::optional<qint64> shortest;
    std::optional<qint64> longest;
    for (const auto& [number, track] : m_tracks) {
        if (!track.end)
            continue;
        shortest = std::min(shortest.value_or(*track.end), *track.end);
        longest = std::max(longest.value_or(*track.end), *track.end);
    }
    if (!longest)
        return {};
    const auto wait = qint64(waitSeconds * LiveRecognizer::sampleRate);
    // With ends at 48000 and 30000 the wait of 8000 is exceeded, so the mix goes to 40000; with
    // 36000 and 30000 it stops at 30000.
    return mixUntil(*longest > *shortest + wait ? *longest - wait : *shortest);
}

std::vector<float> LiveTrackMix::drain()
{
    std::optional<qint64> longest;
    for (const auto& [number, track] : m_tracks)
        if (track.end)
            longest = std::max(longest.value_or(*track.end), *track.end);
    return longest ? mixUntil(*longest) : std::vector<float>{};
}

// The origin and the map's entries stay, so positions keep their meaning and the average keeps its
// divisor.
void LiveTrackMix::clear()
{
    for (auto& [number, track] : m_tracks) {
        track.pieces.clear();
        track.end.reset();
    }
    m_handedOn.reset();
}

// The stretches of [from, to) that some track has samples in, in order, each with where it starts in the mix.
std::vector<LiveTrackMix::Run> LiveTrackMix::soundedRuns(qint64 from, qint64 to) const
{
    std::vector<Run> spans;
    for (const auto& [number, track] : m_tracks)
        for (const Piece& piece : track.pieces)
            if (std::max(piece.at, from) < std::min(piece.end(), to))
                spans.push_back({std::max(piece.at, from), std::min(piece.end(), to)});
    std::sort(spans.begin(), spans.end(), [](const Run& a, const Run& b) { return a.from < b.from; });
    std::vector<Run> runs;
    std::size_t length = 0;
    for (const Run& span : spans) {
        // Touching or overlapping spans become one run, and offsets leave the gaps out: [0,100),
        // [50,200) and [300,400) give [0,200) at offset 0 and [300,400) at offset 200.
        if (!runs.empty() && span.from <= runs.back().to) {
            length += std::size_t(std::max(span.to, runs.back().to) - runs.back().to);
            runs.back().to = std::max(span.to, runs.back().to);
            continue;
        }
        runs.push_back({span.from, span.to, length});
        length += std::size_t(span.to - span.from);
    }
    return runs;
}

std::vector<float> LiveTrackMix::mixUntil(qint64 to)
{
    if (!m_handedOn) {
        // The front pieces are enough to find the earliest sample, because add() keeps each
        // track's pieces in order without overlap.
        for (const auto& [number, track] : m_tracks)
            if (!track.pieces.empty())
                m_handedOn = std::min(m_handedOn.value_or(track.pieces.front().at), track.pieces.front().at);
        if (!m_handedOn)
            return {};
    }
    const qint64 from = *m_handedOn;
    if (to <= from)
        return {};
    const std::vector<Run> runs = soundedRuns(from, to);
    std::vector<float> out(runs.empty() ? 0 : runs.back().offset + std::size_t(runs.back().to - runs.back().from), 0.0f);
    // Silent tracks count too, so the level of one track does not jump when another stops.
    const float share = 1.0f / float(m_tracks.size());
    for (const auto& [number, track] : m_tracks)
        for (const Piece& piece : track.pieces) {
            const qint64 start = std::max(piece.at, from);
            const qint64 stop = std::min(piece.end(), to);
            if (start >= stop)
                continue;
            // A piece lies within one run: runs are the union of the pieces.
            const Run& run = *std::prev(std::upper_bound(runs.begin(), runs.end(), start,
                                                         [](qint64 at, const Run& r) { return at < r.from; }));
            float* into = out.data() + run.offset + std::size_t(start - run.from);
            for (qint64 at = start; at < stop; ++at)
                *into++ += piece.samples[std::size_t(at - piece.at)] * share;
        }
    forgetBefore(to);
    return out;
}

void LiveTrackMix::forgetBefore(qint64 to)
{
    m_handedOn = to;
    for (auto& [number, track] : m_tracks) {
        while (!track.pieces.empty() && track.pieces.front().end() <= to)
            track.pieces.pop_front();
        // Only the front piece can straddle the limit; its handed-on part is cut off so that it
        // cannot be mixed twice.
        if (!track.pieces.empty() && track.pieces.front().at < to) {
            Piece& front = track.pieces.front();
            front.samples.erase(front.samples.begin(), front.samples.begin() + (to - front.at));
            front.at = to;
        }
    }
}
