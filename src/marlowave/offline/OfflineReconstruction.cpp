/*
 * Lays weighted speaker activity from many windows onto one global frame grid and turns it into
 * timed speaker segments. buildSegments fills the grid, derives a speaker count per frame, gives
 * each frame to the clusters with the largest summed weights, and joins consecutive frames into
 * runs. Those runs then pass through mergeGaps and filterSegments, which hands them to
 * removeOverlaps when overlaps are excluded. The later steps depend on start order, so mergeGaps
 * and filterSegments sort first. buildSpeakerDatabase works apart from this path, on any list of
 * segments.
 */
#include "OfflineReconstruction.h"

#include "marlowave/Uuid.h"

#include <Eigen/Core>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace marlowave {

namespace {

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

float unitClamped(double value)
{
    return static_cast<float>(std::clamp(value, 0.0, 1.0));
}

// Per global frame: summed activity, how many chunk frames fell on it, and per cluster the summed
// strongest weight and how many chunk frames gave it.
struct FrameGrid {
    Eigen::VectorXd activity;
    Eigen::VectorXi coverage;
    RowMatrix clusterSum;
    RowMatrix clusterCount;

    FrameGrid(Eigen::Index frames, Eigen::Index clusters)
        : activity(Eigen::VectorXd::Zero(frames)), coverage(Eigen::VectorXi::Zero(frames)),
          clusterSum(RowMatrix::Zero(frames, clusters)), clusterCount(RowMatrix::Zero(frames, clusters))
    {
    }
};

// An open run of one cluster while the frames are scanned.
struct Accumulator {
    double start;
    double end;
    double scoreSum;
    int frameCount;
};

// Stable, so segments with equal starts keep the order they came in and the result is repeatable.
void sortByStart(std::vector<TimedSpeakerSegment>& segments)
{
    std::stable_sort(segments.begin(), segments.end(),
                     [](const auto& a, const auto& b) { return a.startTimeSeconds < b.startTimeSeconds; });
}

// A segment whose times changed gets a new id; speaker and embedding are carried over from the
// source.
TimedSpeakerSegment withTimes(const TimedSpeakerSegment& source, float start, float end, float quality)
{
    return {makeUuid(), source.speakerId, source.embedding, start, end, quality};
}

}

std::vector<TimedSpeakerSegment> OfflineReconstruction::buildSegments(const SegmentationOutput& segmentation,
                                                                      const std::vector<std::vector<int>>& hardClusters,
                                                                      const std::vector<std::vector<double>>& centroids,
                                                                      double audioSeconds) const
{
    const double fd = segmentation.frameDuration;
    const int frames = segmentation.numFrames;
    const int speakers = segmentation.numSpeakers;
    // The negated comparisons also turn away NaN, which a plain fd <= 0 would let through to the
    // divisions below.
    if (segmentation.numChunks < 1 || frames < 1 || !(fd > 0) || !(audioSeconds > 0))
        return {};
    // Without centroids one cluster is still assumed, so local speakers assigned to 0 come out as
    // "S1" with an empty embedding.
    const int clusters = centroids.empty() ? 1 : static_cast<int>(centroids.size());

    // A chunk without a stored offset is placed as if windows lay end to end: with 10 s windows,
    // chunk 3 starts at 30 s.
    auto offsetOf = [&](int chunk) {
        return chunk < static_cast<int>(segmentation.chunkOffsets.size()) ? segmentation.chunkOffsets[chunk]
                                                                          : chunk * m_config.segmentation.windowDurationSeconds;
    };
    // The last windows reach past the recording into padding; frames there are no part of it.
    double timelineEnd = 0;
    for (int c = 0; c < segmentation.numChunks; ++c)
        timelineEnd = std::max(timelineEnd, offsetOf(c) + frames * fd);
    timelineEnd = std::min(timelineEnd, audioSeconds);
    // Rounded up so a partial last frame has a cell: 1.0 s at 0.3 s per frame gives 4 cells. The
    // last cell then reaches 1.2 s, which is why emit cuts the end to audioSeconds.
    const Eigen::Index gridLength = std::max<Eigen::Index>(1, static_cast<Eigen::Index>(std::ceil(timelineEnd / fd)));
    const double minOff = m_config.segmentation.minDurationOff;
    const double minGap = m_config.postProcessing.minGapDurationSeconds;
    // std::max with a NaN depends on the argument order, so a NaN in either setting selects minGap
    // explicitly.
    const double gapThreshold = std::isnan(minOff) || std::isnan(minGap) ? minGap : std::max(minOff, minGap);

    FrameGrid grid(gridLength, clusters);
    std::vector<double> score(clusters);
    const int chunksWithWeights = std::min(segmentation.numChunks, static_cast<int>(segmentation.speakerWeights.size()));
    for (int c = 0; c < chunksWithWeights; ++c) {
        const auto& weights = segmentation.speakerWeights[c];
        // -2 lies outside the cluster range, so a chunk without assignments still adds to activity
        // and coverage but to no cluster.
        const std::vector<int> unassigned(std::max(speakers, 0), -2);
        const std::vector<int>& assignment = c < static_cast<int>(hardClusters.size()) ? hardClusters[c] : unassigned;
        const double offset = offsetOf(c);
        for (std::size_t f = 0; f < weights.size(); ++f) {
            const std::vector<float>& w = weights[f];
            // Rounds to the nearest global frame: frame 3 of a chunk at 0.26 s with 0.1 s frames
            // gives 5.6, so cell 6. Overlapping windows meet in the same cell, and a negative
            // offset is held at cell 0.
            const auto g = std::max<Eigen::Index>(std::llround((f * fd + offset) / fd), 0);
            if (g >= gridLength)
                continue;
            std::fill(score.begin(), score.end(), 0.0);
            // Local speakers that share a cluster give their strongest weight, not their sum: 0.7
            // and 0.4 count as 0.7, so one person split in two is not scored twice.
            for (std::size_t k = 0; k < std::min(assignment.size(), w.size()); ++k)
                if (assignment[k] >= 0 && assignment[k] < clusters)
                    score[assignment[k]] = std::max<double>(score[assignment[k]], w[k]);
            // Sums every local speaker, assigned or not, because this estimates how many people
            // are heard rather than who they are.
            double activity = 0;
            for (float value : w)
                activity += value;
            grid.activity[g] += activity;
            grid.coverage[g] += 1;
            // Only positive scores are counted, so windows in which the cluster is silent do not
            // lower its average.
            for (int j = 0; j < clusters; ++j)
                if (score[j] > 0) {
                    grid.clusterSum(g, j) += score[j];
                    grid.clusterCount(g, j) += 1;
                }
        }
    }
    // Scores of 0.9 and 0.6 from two windows average to 0.75. The divisor is kept at 1 or more, so
    // a cell nobody scored gives 0 instead of 0/0.
    const RowMatrix average =
        (grid.clusterCount.array() > 0).select(grid.clusterSum.array() / grid.clusterCount.array().max(1.0), 0.0);

    const int countLimit = std::min(speakers, clusters);
    std::vector<int> speakerCount(gridLength, 0);
    std::map<int, int> histogram;
    for (Eigen::Index g = 0; g < gridLength; ++g)
        if (grid.coverage[g] > 0) {
            // Activity 3.4 over 2 chunk frames is 1.7, so 2 speakers. The cap at the number of
            // clusters also keeps the selection below from reaching past the end of order.
            const double rounded = std::nearbyint(grid.activity[g] / grid.coverage[g]);
            speakerCount[g] = static_cast<int>(std::clamp<double>(rounded, 0, std::max(countLimit, 0)));
            ++histogram[speakerCount[g]];
        }
    if (!histogram.empty()) {
        std::string text;
        for (const auto& [count, framesWithCount] : histogram)
            text += (text.empty() ? "" : ", ") + std::to_string(count) + ":" + std::to_string(framesWithCount);
        m_logger.debug("Speaker-count histogram " + text);
    }

    std::vector<TimedSpeakerSegment> segments;
    // Closes a run into a segment. Quality is the mean of the run's per-frame averages, and
    // cluster 0 is named "S1".
    auto emit = [&](int cluster, const Accumulator& run) {
        const double quality = run.frameCount < 1 ? run.scoreSum : run.scoreSum / run.frameCount;
        std::vector<float> embedding;
        if (cluster < static_cast<int>(centroids.size()))
            embedding.assign(centroids[cluster].begin(), centroids[cluster].end());
        else if (!centroids.empty())
            embedding.assign(centroids.front().size(), 0.0f);
        segments.push_back({makeUuid(), "S" + std::to_string(cluster + 1), std::move(embedding), static_cast<float>(run.start),
                            static_cast<float>(std::min(run.end, audioSeconds)), unitClamped(quality)});
    };
    // Holds at most one open run per cluster; different clusters may be open at once, which is how
    // overlapping speech arises.
    std::map<int, Accumulator> open;
    std::vector<int> order(clusters);
    for (Eigen::Index g = 0; g < gridLength; ++g) {
        const double start = g * fd;
        const double end = start + fd;
        std::vector<int> selected;
        if (speakerCount[g] > 0) {
            std::iota(order.begin(), order.end(), 0);
            // Ranks by summed weight, not by average, so agreement between windows counts: 0.6
            // from two windows beats 0.9 from one. Ties go to the lower cluster index.
            std::stable_sort(order.begin(), order.end(),
                             [&](int a, int b) { return grid.clusterSum(g, a) > grid.clusterSum(g, b); });
            selected.assign(order.begin(), order.begin() + speakerCount[g]);
        }
        // A run ends where the first frame without its cluster starts. The loop header has no
        // increment because erase already returns the next iterator.
        for (auto it = open.begin(); it != open.end();) {
            if (std::find(selected.begin(), selected.end(), it->first) != selected.end()) {
                ++it;
                continue;
            }
            if (it->second.start < start)
                emit(it->first, {it->second.start, start, it->second.scoreSum, it->second.frameCount});
            it = open.erase(it);
        }
        for (int j : selected) {
            const double x = average(g, j);
            auto found = open.find(j);
            if (found == open.end()) {
                open.emplace(j, Accumulator{start, end, x, 1});
            } else {
                found->second.end = end;
                found->second.scoreSum += x;
                found->second.frameCount += 1;
            }
        }
    }
    // Runs that last until the final frame were never closed by the scan and are emitted here.
    for (const auto& [cluster, run] : open)
        if (run.start < run.end)
            emit(cluster, run);

    // Merging comes before the length filter so that short pieces of one turn can survive
    // together: two 0.4 s pieces 0.1 s apart become 0.9 s if the threshold allows it.
    return filterSegments(mergeGaps(std::move(segments), gapThreshold));
}

// Joins only neighbours in start order. A segment of another speaker in between keeps two turns
// apart, however small the gap.
std::vector<TimedSpeakerSegment> OfflineReconstruction::mergeGaps(std::vector<TimedSpeakerSegment> segments, double threshold) const
{
    if (segments.empty())
        return segments;
    sortByStart(segments);
    std::vector<TimedSpeakerSegment> merged;
    TimedSpeakerSegment current = segments.front();
    for (std::size_t i = 1; i < segments.size(); ++i) {
        const TimedSpeakerSegment& next = segments[i];
        // Negative when the two overlap, so overlapping neighbours of one speaker pass a
        // non-negative threshold too.
        const double gap = static_cast<double>(next.startTimeSeconds) - static_cast<double>(current.endTimeSeconds);
        if (next.speakerId != current.speakerId || gap > threshold) {
            merged.push_back(std::move(current));
            current = next;
            continue;
        }
        const double d1 = current.endTimeSeconds - current.startTimeSeconds;
        const double d2 = next.endTimeSeconds - next.startTimeSeconds;
        // Weighted by duration: 2 s at 0.9 and 1 s at 0.6 give 0.8. Two zero-length segments take
        // the plain mean to avoid dividing by zero.
        const double quality = d1 + d2 > 0 ? (d1 * current.qualityScore + d2 * next.qualityScore) / (d1 + d2)
                                           : (static_cast<double>(current.qualityScore) + next.qualityScore) * 0.5;
        // The next segment may end inside the current one, so the later of the two ends is kept.
        current = withTimes(current, current.startTimeSeconds, std::max(current.endTimeSeconds, next.endTimeSeconds),
                            unitClamped(quality));
    }
    merged.push_back(std::move(current));
    return merged;
}

std::vector<TimedSpeakerSegment> OfflineReconstruction::filterSegments(std::vector<TimedSpeakerSegment> segments) const
{
    sortByStart(segments);
    const float minimum = std::max(static_cast<float>(m_config.segmentation.minDurationOn),
                                   static_cast<float>(m_config.embedding.minSegmentDurationSeconds));
    // Written as a negated >= so that a NaN duration is removed as well.
    std::erase_if(segments, [&](const auto& s) { return !(s.endTimeSeconds - s.startTimeSeconds >= minimum); });
    return m_config.embedding.excludeOverlap ? removeOverlaps(segments) : segments;
}

// Expects segments sorted by start. The earlier speaker keeps the shared stretch and the later one
// is cut to begin after it, so comparing with the last kept segment is enough: kept ends only
// grow.
std::vector<TimedSpeakerSegment> OfflineReconstruction::removeOverlaps(const std::vector<TimedSpeakerSegment>& segments) const
{
    const float minimum = static_cast<float>(m_config.embedding.minSegmentDurationSeconds);
    std::vector<TimedSpeakerSegment> kept;
    for (const TimedSpeakerSegment& segment : segments) {
        const float start = kept.empty() ? segment.startTimeSeconds : std::max(segment.startTimeSeconds, kept.back().endTimeSeconds);
        // Drops a segment that lies wholly inside what is already kept, or whose remainder is too
        // short.
        if (!(start < segment.endTimeSeconds) || minimum > segment.endTimeSeconds - start)
            continue;
        const float duration = segment.endTimeSeconds - segment.startTimeSeconds;
        // Quality shrinks with the share that is left: 4–8 s at 0.8, cut to 5–8 s, becomes 0.8 * 3
        // / 4 = 0.6.
        const double quality = duration > 0 ? static_cast<double>(segment.qualityScore) * (segment.endTimeSeconds - start) / duration
                                            : segment.qualityScore;
        kept.push_back(withTimes(segment, start, segment.endTimeSeconds, unitClamped(quality)));
    }
    return kept;
}

// Each segment weighs the same whatever its duration. A speaker's embeddings must all have one
// length, since Eigen adds them element by element.
std::map<std::string, std::vector<float>> OfflineReconstruction::buildSpeakerDatabase(const std::vector<TimedSpeakerSegment>& segments)
{
    std::map<std::string, std::pair<Eigen::VectorXf, int>> sums;
    for (const TimedSpeakerSegment& segment : segments) {
        const Eigen::Map<const Eigen::VectorXf> embedding(segment.embedding.data(), static_cast<Eigen::Index>(segment.embedding.size()));
        auto [entry, inserted] = sums.try_emplace(segment.speakerId, embedding, 1);
        if (!inserted) {
            entry->second.first += embedding;
            entry->second.second += 1;
        }
    }
    std::map<std::string, std::vector<float>> database;
    for (const auto& [speaker, sum] : sums) {
        const Eigen::VectorXf mean = sum.first * (1.0f / static_cast<float>(sum.second));
        database.emplace(speaker, std::vector<float>(mean.data(), mean.data() + mean.size()));
    }
    return database;
}

}
