/*
 * Keeps the speaker database, matching voice prints to known speakers and creating new ones.
 * assignSpeaker searches and changes the database under an exclusive lock on m_queue, while the
 * lookups share that lock. Private steps such as closestInDatabase, updateExistingSpeaker and
 * createSpeaker take no lock on m_queue themselves and must run with it held. The thresholds are
 * atomics outside the lock. Speakers are handed out as shared pointers and guard their own fields,
 * so they stay usable after m_queue is released.
 */
#include "SpeakerManager.h"

#include "DecimalId.h"
#include "L2Normalize.h"
#include "SpeakerUtilities.h"
#include "marlowave/NumberText.h"
#include "marlowave/Uuid.h"

#include <algorithm>
#include <limits>
#include <mutex>

namespace marlowave {

SpeakerManager::SpeakerManager(float speakerThreshold, float embeddingThreshold, float minSpeechDuration,
                               float minEmbeddingUpdateDuration)
    : m_speakerThreshold(speakerThreshold), m_embeddingThreshold(embeddingThreshold),
      m_minSpeechDuration(minSpeechDuration), m_minEmbeddingUpdateDuration(minEmbeddingUpdateDuration)
{
}

float SpeakerManager::speakerThreshold() const
{
    // Relaxed order is enough because each threshold is an independent number and no other data is
    // published through it. A change may therefore take effect in the middle of a running
    // assignment.
    return m_speakerThreshold.load(std::memory_order_relaxed);
}

void SpeakerManager::setSpeakerThreshold(float value)
{
    m_speakerThreshold.store(value, std::memory_order_relaxed);
}

float SpeakerManager::embeddingThreshold() const
{
    return m_embeddingThreshold.load(std::memory_order_relaxed);
}

void SpeakerManager::setEmbeddingThreshold(float value)
{
    m_embeddingThreshold.store(value, std::memory_order_relaxed);
}

float SpeakerManager::minSpeechDuration() const
{
    return m_minSpeechDuration.load(std::memory_order_relaxed);
}

void SpeakerManager::setMinSpeechDuration(float value)
{
    m_minSpeechDuration.store(value, std::memory_order_relaxed);
}

float SpeakerManager::minEmbeddingUpdateDuration() const
{
    return m_minEmbeddingUpdateDuration.load(std::memory_order_relaxed);
}

void SpeakerManager::setMinEmbeddingUpdateDuration(float value)
{
    m_minEmbeddingUpdateDuration.store(value, std::memory_order_relaxed);
}

std::int64_t SpeakerManager::nextSpeakerId() const
{
    std::shared_lock lock(m_queue);
    return m_nextSpeakerId;
}

std::int64_t SpeakerManager::highestSpeakerId() const
{
    std::shared_lock lock(m_queue);
    return m_highestSpeakerId;
}

// Requires m_queue to be held. It copies the pointers, not the speakers, so the list shares their
// later changes.
std::vector<SpeakerManager::SpeakerPointer> SpeakerManager::speakerListLocked() const
{
    std::vector<SpeakerPointer> speakers;
    speakers.reserve(m_speakerDatabase.size());
    for (const auto& entry : m_speakerDatabase)
        speakers.push_back(entry.second);
    return speakers;
}

// Requires m_queue to be held. The distance is passed on even when no speaker was found, so
// callers must test the id first.
std::pair<std::optional<std::string>, float> SpeakerManager::closestInDatabase(std::span<const float> embedding) const
{
    const auto [closest, distance] = SpeakerUtilities::findClosestSpeaker(embedding, speakerListLocked());
    if (!closest)
        return {std::nullopt, distance};
    return {closest->id(), distance};
}

// Returns the speaker the print belongs to, or nullptr when the print has the wrong size, is
// refused, or is too short to start a speaker. With a limit of 0.6 and a minimum of 1 s, distance
// 0.4 updates the closest speaker whatever the duration; distance 0.8 creates a speaker from 2 s
// of speech but gives nullptr for 0.5 s.
SpeakerManager::SpeakerPointer SpeakerManager::assignSpeaker(std::span<const float> embedding, float speechDuration,
                                                             std::optional<float> threshold)
{
    if (embedding.size() != embeddingSize) {
        m_logger.error("Invalid embedding size: " + std::to_string(embedding.size()));
        return nullptr;
    }
    const std::vector<float> normalised = l2Normalize(embedding);
    const float limit = threshold.value_or(speakerThreshold());
    // Held from the search to the insertion. Were it released in between, two threads with the
    // same new voice could both find no match and each create a speaker.
    std::unique_lock lock(m_queue);
    const auto [closestId, distance] = closestInDatabase(normalised);
    std::string id;
    if (closestId && distance < limit) {
        id = *closestId;
        updateExistingSpeaker(id, normalised, speechDuration, distance);
    } else if (speechDuration >= minSpeechDuration()) {
        const std::optional<std::string> created = createSpeaker(normalised, std::nullopt, false, speechDuration, distance);
        if (!created)
            return nullptr;
        id = *created;
    } else {
        m_logger.debug("Audio segment too short (" + shortestFloatDecimal(speechDuration)
                       + "s) to create new speaker");
        return nullptr;
    }
    // Both branches yield only an id, so the pointer is looked up here.
    const auto found = m_speakerDatabase.find(id);
    return found == m_speakerDatabase.end() ? nullptr : found->second;
}

// A match close enough for the embedding threshold also reshapes the voice print; a looser one
// only adds speech time. With an embedding threshold of 0.3, distance 0.2 blends the print in and
// distance 0.4 does not, which keeps doubtful matches from pulling the main print away.
void SpeakerManager::updateExistingSpeaker(const std::string& id, std::span<const float> embedding,
                                           float speechDuration, float distance)
{
    const auto found = m_speakerDatabase.find(id);
    if (found == m_speakerDatabase.end()) {
        m_logger.error("Speaker " + id + " not found in database");
        return;
    }
    Speaker& speaker = *found->second;
    if (distance < embeddingThreshold()) {
        if (sumOfSquares(embedding) > 0.01f)
            speaker.updateMainEmbedding(embedding, makeUuid(), speechDuration, 0.9f);
    } else {
        speaker.addSpeechDuration(speechDuration);
    }
}

// Stays at the largest value instead of adding 1, as signed overflow is undefined.
std::int64_t SpeakerManager::followingNumber(std::int64_t number)
{
    return number < std::numeric_limits<std::int64_t>::max() ? number + 1 : number;
}

// Counts upward from the candidate: with "3" and "4" stored, candidate 3 gives 5. m_queue must be
// held, or the id could be taken before it is used.
std::int64_t SpeakerManager::firstFreeId(std::int64_t candidate) const
{
    // Loaded speakers may already hold the next number; a new speaker must never take over their id.
    while (candidate < std::numeric_limits<std::int64_t>::max()
           && m_speakerDatabase.contains(std::to_string(candidate)))
        ++candidate;
    return candidate;
}

std::optional<std::string> SpeakerManager::createSpeaker(std::span<const float> embedding,
                                                         std::optional<std::string> name, bool isPermanent,
                                                         float speechDuration, float distanceToClosest)
{
    // The speech duration was weighed before; here only the print can refuse the speaker.
    const AssignmentConfig anyDuration{speakerThreshold(), embeddingThreshold(),
                                       -std::numeric_limits<float>::infinity(), 0};
    const std::int64_t number = firstFreeId(m_nextSpeakerId);
    const std::string id = std::to_string(number);
    auto speaker = SpeakerUtilities::createSpeaker(id, std::move(name), speechDuration, embedding, anyDuration);
    if (!speaker)
        return std::nullopt;
    // The counters move only after the speaker was made, so a refused print uses up no number.
    m_nextSpeakerId = followingNumber(number);
    // Taking the larger value keeps the highest id from falling when the new number lies below it.
    m_highestSpeakerId = std::max(m_highestSpeakerId, number);
    speaker->setPermanent(isPermanent);
    // Besides starting the history, this recomputes the main print from it. The speaker is not yet
    // in the database, so no other thread sees it half set up.
    speaker->addRawEmbedding(RawEmbedding(makeUuid(), l2Normalize(embedding), std::chrono::system_clock::now()));
    m_speakerDatabase[id] = std::move(speaker);
    m_logger.info("Created new speaker " + id + " (distance to closest: " + shortestFloatDecimal(distanceToClosest)
                  + ")");
    return id;
}

std::pair<std::optional<std::string>, float> SpeakerManager::findClosestSpeaker(std::span<const float> embedding,
                                                                                std::optional<float> threshold) const
{
    std::shared_lock lock(m_queue);
    const auto [closestId, distance] = closestInDatabase(embedding);
    // A distance equal to the limit counts as a match here, while assignSpeaker asks for a smaller
    // one. A speaker beyond the limit is reported like an empty database: no id and an infinite
    // distance.
    if (closestId && distance <= threshold.value_or(speakerThreshold()))
        return {closestId, distance};
    return {std::nullopt, std::numeric_limits<float>::infinity()};
}

std::vector<std::pair<std::string, float>> SpeakerManager::findMatchingSpeakers(std::span<const float> embedding,
                                                                                std::optional<float> threshold) const
{
    std::shared_lock lock(m_queue);
    const float limit = threshold.value_or(speakerThreshold());
    std::vector<std::pair<std::string, float>> matches;
    for (const auto& [id, speaker] : m_speakerDatabase) {
        // currentEmbedding copies the print under the speaker's own lock, taken while m_queue is
        // held. Code holding a speaker's lock must therefore not wait for m_queue, or the two
        // could deadlock.
        const float distance = SpeakerUtilities::cosineDistance(embedding, speaker->currentEmbedding());
        if (distance <= limit)
            matches.emplace_back(id, distance);
    }
    // The stable sort leaves equal distances in the map's order, which compares ids as text: "10"
    // comes before "2".
    std::stable_sort(matches.begin(), matches.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return matches;
}

// The predicate runs while m_queue is held, so it must not call a method that locks m_queue again;
// reading the speaker it is given is fine.
std::vector<std::string> SpeakerManager::findSpeakerIds(const Predicate& predicate) const
{
    std::shared_lock lock(m_queue);
    std::vector<std::string> ids;
    for (const auto& [id, speaker] : m_speakerDatabase) {
        if (predicate(*speaker))
            ids.push_back(id);
    }
    return ids;
}

bool SpeakerManager::hasSpeaker(const std::string& id) const
{
    std::shared_lock lock(m_queue);
    return m_speakerDatabase.contains(id);
}

std::int64_t SpeakerManager::speakerCount() const
{
    std::shared_lock lock(m_queue);
    return static_cast<std::int64_t>(m_speakerDatabase.size());
}

std::vector<std::string> SpeakerManager::speakerIds() const
{
    // No lock is taken here because findSpeakerIds takes it, and one thread must not lock a shared
    // mutex twice.
    return findSpeakerIds([](const Speaker&) { return true; });
}

std::vector<std::string> SpeakerManager::permanentSpeakerIds() const
{
    return findSpeakerIds([](const Speaker& speaker) { return speaker.isPermanent(); });
}

std::map<std::string, SpeakerManager::SpeakerPointer> SpeakerManager::getAllSpeakers() const
{
    std::shared_lock lock(m_queue);
    // The returned map is a copy, so speakers added later do not appear in it, but its pointers
    // lead to the same live speakers.
    return m_speakerDatabase;
}

std::vector<SpeakerManager::SpeakerPointer> SpeakerManager::getSpeakerList() const
{
    std::shared_lock lock(m_queue);
    return speakerListLocked();
}

SpeakerManager::SpeakerPointer SpeakerManager::getSpeaker(const std::string& id) const
{
    std::shared_lock lock(m_queue);
    const auto found = m_speakerDatabase.find(id);
    // An unknown id gives nullptr. Looking up with find rather than operator[] keeps the lookup
    // from inserting an empty entry.
    return found == m_speakerDatabase.end() ? nullptr : found->second;
}

}
