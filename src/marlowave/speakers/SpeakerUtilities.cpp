/*
 * Checks, compares and blends voice prints and the histories they are kept in. A print is normally
 * checked by validateEmbedding and scaled by l2Normalize before it is stored or blended, so stored
 * prints carry equal weight in an average. cosineDistance feeds findClosestSpeaker, and a distance
 * of that kind is what decideAssignment judges. The history functions take their vector by value,
 * change that copy and hand it back, leaving it to the caller to store the result. Apart from the
 * shared logger nothing is kept between calls.
 */
#include "SpeakerUtilities.h"

#include "L2Normalize.h"
#include "marlowave/AppLogger.h"
#include "marlowave/NumberText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace marlowave::SpeakerUtilities {

namespace {

// Stands for "not comparable" as a distance: it loses the strict comparison in findClosestSpeaker,
// so an unusable print is never picked as closest.
constexpr float infinity = std::numeric_limits<float>::infinity();

// Built on the first call and shared from then on; C++ makes the initialisation of a local static
// happen once even when threads race to it.
const AppLogger& logger()
{
    static const AppLogger instance("SpeakerUtilities");
    return instance;
}

std::string upperCase(std::string text)
{
    // The lambda takes unsigned char because std::toupper is undefined for negative values, which
    // a plain char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Walks the length of a and indexes b with it, so b must be at least as long; cosineDistance
// checks for equal sizes before calling.
float dot(std::span<const float> a, std::span<const float> b)
{
    float sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += a[i] * b[i];
    return sum;
}

}

bool validateEmbedding(std::span<const float> embedding, float minimumMagnitude)
{
    if (embedding.empty()) {
        logger().error("Empty embedding");
        return false;
    }
    const float magnitude = std::sqrt(sumOfSquares(embedding));
    // Written as a negated comparison so that a NaN magnitude is refused too. A print with a NaN
    // component therefore ends here with the magnitude warning, while an infinite component passes
    // this test and is caught by the finite check below.
    if (!(magnitude > minimumMagnitude)) {
        logger().warning("Low magnitude embedding: " + shortestFloatDecimal(magnitude));
        return false;
    }
    if (!std::all_of(embedding.begin(), embedding.end(), [](float value) { return std::isfinite(value); })) {
        logger().error("Embedding contains NaN or Inf");
        return false;
    }
    return true;
}

// For (3, 4) and (4, 3) the product is 24 and both norms are 5, so the similarity is 24 / 25 =
// 0.96 and the distance 0.04.
float cosineDistance(std::span<const float> a, std::span<const float> b)
{
    if (a.empty() || b.empty() || a.size() != b.size()) {
        logger().error("Invalid embeddings: a.count=" + std::to_string(a.size())
                       + ", b.count=" + std::to_string(b.size()));
        return infinity;
    }
    const float product = dot(a, b);
    const float squaresA = sumOfSquares(a);
    const float squaresB = sumOfSquares(b);
    if (!(squaresA > 0) || !(squaresB > 0)) {
        logger().warning("Zero magnitude embedding detected");
        return infinity;
    }
    float similarity = product;
    // Prints whose squared length is within 0.001 of 1 count as unit length already, and their dot
    // product serves as the similarity without square roots or a division. Both must qualify;
    // otherwise both norms are divided out.
    if (!(std::abs(squaresA - 1) <= 0.001f && std::abs(squaresB - 1) <= 0.001f)) {
        const float normA = std::sqrt(squaresA);
        const float normB = std::sqrt(squaresB);
        if (!(normA > 0) || !(normB > 0)) {
            logger().warning("Zero magnitude after normalization guard");
            return infinity;
        }
        similarity = product / (normA * normB);
    }
    // Rounding, or the tolerance above, can push the similarity slightly past 1 or -1. It is
    // clamped here, so 1.0004 gives distance 0 rather than -0.0004.
    if (similarity <= -1)
        return 2.0f;
    return 1 - (similarity < 1 ? similarity : 1.0f);
}

// A linear scan that dereferences each pointer, so the list must hold no null. An empty list, or
// one where no print is comparable, leaves the null speaker and infinity in place.
std::pair<std::shared_ptr<Speaker>, float> findClosestSpeaker(std::span<const float> embedding,
                                                              const std::vector<std::shared_ptr<Speaker>>& speakers)
{
    std::shared_ptr<Speaker> closest;
    float smallest = infinity;
    for (const auto& speaker : speakers) {
        const float distance = cosineDistance(embedding, speaker->currentEmbedding());
        // Strictly smaller, so of two speakers at the same distance the earlier one stays.
        if (distance < smallest) {
            smallest = distance;
            closest = speaker;
        }
    }
    return {closest, smallest};
}

// The rules are tried in order and the first that fits decides. With maxDistanceForAssignment at
// 0.6 and maxDistanceForUpdate at 0.4, a long enough segment at distance 0.5 is assigned with
// confidence 0.5 but does not update the speaker's print. Confidence is not clamped: distance 2
// gives -1.
AssignmentDecision decideAssignment(float distance, float segmentDuration, const AssignmentConfig& config)
{
    const float confidence = 1 - distance;
    // Below 0.2 the segment is assigned however short it is; its duration only settles whether the
    // print is updated.
    if (distance < 0.2f)
        return {true, segmentDuration >= config.minSpeakerDuration, confidence, "Very high confidence match"};
    if (distance < config.maxDistanceForAssignment && segmentDuration >= config.minSegmentDuration) {
        const bool update = distance <= config.maxDistanceForUpdate && segmentDuration >= config.minSpeakerDuration;
        return {true, update, confidence, "Sufficient confidence and duration"};
    }
    // Distance is tested before duration, so a segment that is both too far and too short is
    // reported as too far.
    if (distance >= config.maxDistanceForAssignment)
        return {false, false, confidence, "Distance too far"};
    return {false, false, confidence, "Duration too short"};
}

// Duration is tested first, so a segment that is too short is refused without its print being
// looked at. On success both dates come from one clock reading and are equal.
SpeakerCreationResult prepareSpeakerCreation(const std::string& id, const std::optional<std::string>& name,
                                             float duration, std::span<const float> embedding,
                                             const AssignmentConfig& config)
{
    if (duration < config.minSpeakerDuration)
        return SpeakerCreationFailure{"Duration " + shortestFloatDecimal(duration) + " < minimum "
                                      + shortestFloatDecimal(config.minSpeakerDuration)};
    if (!validateEmbedding(embedding, 0.1f))
        return SpeakerCreationFailure{"Invalid embedding: failed quality checks"};
    const auto now = std::chrono::system_clock::now();
    return SpeakerCreationParams(id, name, duration, l2Normalize(embedding), now, now);
}

// Turns the failure alternative into a log line and a null pointer, so callers must test the
// result. Use prepareSpeakerCreation directly when the reason is needed.
std::shared_ptr<Speaker> createSpeaker(const std::string& id, const std::optional<std::string>& name, float duration,
                                       std::span<const float> embedding, const AssignmentConfig& config)
{
    auto result = prepareSpeakerCreation(id, name, duration, embedding, config);
    if (const auto* failure = std::get_if<SpeakerCreationFailure>(&result)) {
        logger().error("Failed to create speaker: " + failure->reason);
        return nullptr;
    }
    auto& params = std::get<SpeakerCreationParams>(result);
    return std::make_shared<Speaker>(params.id, params.name, std::move(params.embedding), params.duration,
                                     params.createdAt, params.updatedAt, false);
}

// An unusable print gives nothing back, and a history moved into the call is lost with it; pass a
// copy if it is still needed. Segment ids are not checked for duplicates.
std::optional<AppendedHistory> appendRawEmbedding(History history, const std::string& segmentId,
                                                  std::span<const float> embedding, SpeakerDate timestamp,
                                                  std::size_t maxCount)
{
    if (!validateEmbedding(embedding, 0.1f)) {
        logger().warning("Invalid embedding for segment " + upperCase(segmentId));
        return std::nullopt;
    }
    RawEmbedding entry(segmentId, l2Normalize(embedding), timestamp);
    // Room is made before the size is tested and the entry added, so the result does not outgrow
    // maxCount when the input was within it. With maxCount 3 and three entries, the front one
    // goes, two remain, the flag becomes true and the result holds three again.
    if (history.size() >= maxCount)
        history.erase(history.begin());
    const bool recalculate = history.size() >= 2;
    history.push_back(std::move(entry));
    return AppendedHistory{std::move(history), recalculate};
}

// Removes the first entry with this id; later ones with the same id stay. With no match the
// history comes back unchanged and the flag is false.
RemovedEntry removeRawEmbedding(History history, const std::string& segmentId)
{
    const auto found = std::find_if(history.begin(), history.end(),
                                    [&](const RawEmbedding& entry) { return entry.segmentId == segmentId; });
    if (found == history.end())
        return RemovedEntry{std::move(history), std::nullopt, false};
    // Moved out before the erase, which destroys the element or overwrites it with its successor.
    RawEmbedding removed = std::move(*found);
    history.erase(found);
    const bool remaining = !history.empty();
    return RemovedEntry{std::move(history), std::move(removed), remaining};
}

// Too short a segment is turned away without a log line. The current print must match the new one
// in length for a blend; if it does not, the result still carries the longer history and duration,
// but no main print.
std::optional<SpeakerUpdateResult> updateSpeakerEmbedding(std::span<const float> currentEmbedding, History history,
                                                          std::span<const float> newEmbedding,
                                                          const std::string& segmentId, float currentDuration,
                                                          float segmentDuration, float alpha, float minSegmentDuration)
{
    if (segmentDuration < minSegmentDuration || !validateEmbedding(newEmbedding, 0.1f))
        return std::nullopt;
    std::vector<float> normalised = l2Normalize(newEmbedding);
    if (!validateEmbedding(normalised, 0.1f)) {
        logger().warning("Invalid embedding for segment " + upperCase(segmentId));
        return std::nullopt;
    }
    if (history.size() >= Speaker::maxRawEmbeddings)
        history.erase(history.begin());
    const bool recalculate = history.size() >= 2;
    // The print is copied into the history here because the blend below still reads it.
    history.emplace_back(segmentId, normalised, std::chrono::system_clock::now());
    return SpeakerUpdateResult{updateEmbedding(currentEmbedding, normalised, alpha), std::move(history),
                               currentDuration + segmentDuration, recalculate};
}

// The average covers only the entries that survive the trim, while the duration is the full sum of
// both speakers.
MergedSpeakerData mergeSpeakerData(History first, const History& second, std::size_t maxCount, float firstDuration,
                                   float secondDuration)
{
    first.insert(first.end(), second.begin(), second.end());
    if (first.size() > maxCount) {
        // Newest first, so the cut below drops the oldest. The sort is stable, so among equal
        // timestamps entries of the first history are kept ahead of those of the second. Without a
        // trim the entries stay in joined order.
        std::stable_sort(first.begin(), first.end(),
                         [](const RawEmbedding& a, const RawEmbedding& b) { return a.timestamp > b.timestamp; });
        first.erase(first.begin() + static_cast<std::ptrdiff_t>(maxCount), first.end());
    }
    std::vector<Embedding> prints;
    prints.reserve(first.size());
    for (const auto& entry : first)
        prints.push_back(entry.embedding);
    auto main = averageEmbeddings(prints);
    return MergedSpeakerData{std::move(first), std::move(main), firstDuration + secondDuration};
}

// alpha is the weight of the current print. With alpha 0.9, (1, 0) and (0, 1) blend to (0.9, 0.1),
// which scales to about (0.994, 0.110).
std::optional<Embedding> updateEmbedding(std::span<const float> current, std::span<const float> newEmbedding,
                                         float alpha)
{
    if (current.empty() || current.size() != newEmbedding.size() || !validateEmbedding(newEmbedding, 0.1f)) {
        logger().error("Invalid embeddings for update");
        return std::nullopt;
    }
    // Both sides are scaled first so that alpha alone sets their shares, not their original
    // magnitudes.
    const auto c = l2Normalize(current);
    const auto n = l2Normalize(newEmbedding);
    Embedding blended(c.size());
    for (std::size_t i = 0; i < c.size(); ++i)
        blended[i] = alpha * c[i] + (1 - alpha) * n[i];
    return l2Normalize(blended);
}

// The first print sets the length and prints of another length are skipped. For (1, 0) and (0, 1)
// the mean is (0.5, 0.5), scaled to about (0.707, 0.707).
std::optional<Embedding> averageEmbeddings(const std::vector<Embedding>& embeddings)
{
    if (embeddings.empty() || embeddings.front().empty())
        return std::nullopt;
    const std::size_t size = embeddings.front().size();
    Embedding sum(size, 0.0f);
    float count = 0;
    for (const auto& embedding : embeddings) {
        if (embedding.size() != size)
            continue;
        for (std::size_t i = 0; i < size; ++i)
            sum[i] += embedding[i];
        ++count;
    }
    // count is at least 1 here, since the first print matches its own length.
    for (float& value : sum)
        value /= count;
    return l2Normalize(sum);
}

}
