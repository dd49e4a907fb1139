/*
 * Loads, updates, merges and removes stored speakers and keeps the id counters in line with what
 * is stored. Public operations that change the database hold m_queue exclusively for the whole
 * change, or hand over to one that does. The private helpers they call expect that lock to be held
 * already, since std::shared_mutex is not recursive and must not be locked twice by one thread.
 * findMergeablePairs just reads and shares the lock. Where protectPermanent is set, a permanent
 * speaker is neither removed nor replaced.
 */
#include "SpeakerManager.h"

#include "DecimalId.h"
#include "NearPairs.h"
#include "SpeakerUtilities.h"

#include <algorithm>
#include <mutex>

namespace marlowave {

void SpeakerManager::initializeKnownSpeakers(const std::vector<SpeakerPointer>& speakers,
                                             SpeakerInitializationMode mode, bool protectPermanent)
{
    // The reset and the loading share one exclusive section, so no assignment can fall between them.
    std::unique_lock lock(m_queue);
    // With protectPermanent, permanent speakers survive this reset, so a given speaker that has
    // one of their ids is then refused in storeKnownSpeaker.
    if (mode == SpeakerInitializationMode::reset)
        resetLocked(protectPermanent);
    loadKnownSpeakersLocked(speakers, mode, protectPermanent);
}

// Speakers are judged one by one: one with the wrong embedding size, or refused by
// storeKnownSpeaker, is skipped and the rest still load. The pointers must not be null.
void SpeakerManager::loadKnownSpeakersLocked(const std::vector<SpeakerPointer>& speakers,
                                             SpeakerInitializationMode mode, bool protectPermanent)
{
    std::int64_t highest = 0;
    for (const auto& speaker : speakers) {
        const std::size_t size = speaker->currentEmbedding().size();
        if (size != embeddingSize) {
            m_logger.error("Skipping speaker " + speaker->id() + " - invalid embedding size: " + std::to_string(size));
            continue;
        }
        if (!storeKnownSpeaker(speaker, mode, protectPermanent))
            continue;
        // Skipped speakers do not get here, so their numbers do not count. An id without a decimal
        // value leaves the counter alone.
        if (const auto number = decimalIdValue(speaker->id()))
            highest = std::max(highest, *number);
        m_logger.info("Initialized known speaker: " + speaker->id() + " with "
                      + std::to_string(speaker->rawEmbeddings().size()) + " raw embeddings");
    }
    m_highestSpeakerId = highest;
    // Steps over ids that were stored before this call: loading "3" and "7" gives 8, or 9 if "8"
    // is already taken.
    m_nextSpeakerId = firstFreeId(followingNumber(highest));
    m_logger.info("Initialized with " + std::to_string(m_speakerDatabase.size())
                  + " known speakers, next ID will be: " + std::to_string(m_nextSpeakerId));
}

// True means stored or merged, which lets the caller count the id; false leaves the database as it
// was. A new speaker is stored by pointer, so the caller's object and the database entry are the
// same object.
bool SpeakerManager::storeKnownSpeaker(const SpeakerPointer& speaker, SpeakerInitializationMode mode,
                                       bool protectPermanent)
{
    const std::string& id = speaker->id();
    const auto found = m_speakerDatabase.find(id);
    if (found == m_speakerDatabase.end()) {
        m_speakerDatabase.emplace(id, speaker);
        return true;
    }
    const SpeakerPointer& stored = found->second;
    switch (mode) {
    case SpeakerInitializationMode::merge:
        if (protectPermanent && stored->isPermanent()) {
            m_logger.error("Failed to merge Speaker " + id + " into Speaker " + stored->id()
                           + " because the existing speaker is permanent. Skipping");
            return false;
        }
        m_logger.warning("Speaker " + id + " is already initialized. Merging with old speaker.");
        // The stored object absorbs the new one in place, so pointers handed out earlier see the
        // result.
        stored->mergeWith(*speaker, speaker->name());
        return true;
    case SpeakerInitializationMode::skip:
        m_logger.error("Speaker " + id + " is already initialized. Skipping new speaker.");
        return false;
    // An id can still be found after a reset, because a permanent speaker survived it or because
    // the list names the id twice. In the second case the later speaker replaces the earlier one,
    // unless that one is permanent and protected.
    case SpeakerInitializationMode::overwrite:
    case SpeakerInitializationMode::reset:
        if (protectPermanent && stored->isPermanent()) {
            m_logger.error("Failed to overwrite Speaker " + id + " because it is permanent. Skipping");
            return false;
        }
        m_logger.warning("Speaker " + id + " is already initialized. Overwriting old speaker.");
        // Swaps the pointer, not the contents: whoever still holds the old speaker keeps it, cut
        // off from the database.
        found->second = speaker;
        return true;
    }
    // Reached when mode matches none of the cases; nothing is stored then.
    return false;
}

void SpeakerManager::makeSpeakerPermanent(const std::string& id)
{
    std::unique_lock lock(m_queue);
    const auto found = m_speakerDatabase.find(id);
    if (found == m_speakerDatabase.end()) {
        m_logger.warning("Failed to mark speaker " + id + " as permanent (speaker not found).");
        return;
    }
    m_logger.info("Marking speaker " + id + " as permanent.");
    found->second->setPermanent(true);
}

void SpeakerManager::revokePermanence(const std::string& id)
{
    std::unique_lock lock(m_queue);
    const auto found = m_speakerDatabase.find(id);
    if (found == m_speakerDatabase.end()) {
        m_logger.warning("Failed to revoke permanence from speaker " + id + " (speaker not found).");
        return;
    }
    m_logger.info("Revoking permanence from speaker " + id + ".");
    found->second->setPermanent(false);
}

void SpeakerManager::resetPermanentFlags()
{
    std::unique_lock lock(m_queue);
    for (const auto& entry : m_speakerDatabase)
        entry.second->setPermanent(false);
}

// The destination absorbs the source, which then leaves the database. An unknown id on either side
// makes the call do nothing.
void SpeakerManager::mergeSpeaker(const std::string& sourceId, const std::string& destinationId,
                                  std::optional<std::string> mergedName, bool protectPermanent)
{
    // Without this check a speaker would be merged with itself and then erased.
    if (sourceId == destinationId)
        return;
    std::unique_lock lock(m_queue);
    const auto source = m_speakerDatabase.find(sourceId);
    const auto destination = m_speakerDatabase.find(destinationId);
    if (source == m_speakerDatabase.end() || destination == m_speakerDatabase.end())
        return;
    // Just the source's flag counts, as the source is the one that disappears; a permanent
    // destination may still take in others.
    if (protectPermanent && source->second->isPermanent())
        return;
    // Must come before the erase, which drops the database's hold on the source and invalidates
    // its iterator.
    destination->second->mergeWith(*source->second, std::move(mergedName));
    m_speakerDatabase.erase(source);
}

// nearPairs proposes pairs of indexes, and the exact cosine distance then decides. A pair exactly
// at the limit is left out.
std::vector<MergeablePair> SpeakerManager::findMergeablePairs(std::optional<float> threshold,
                                                              bool skipIfBothPermanent) const
{
    struct Candidate {
        std::string id;
        bool permanent;
    };
    std::shared_lock lock(m_queue);
    // Read once, so that one limit applies to the whole search even if another thread changes the
    // setting meanwhile.
    const float limit = threshold.value_or(speakerThreshold());
    // candidates and prints are filled in step, so an index from nearPairs means the same speaker
    // in both.
    std::vector<Candidate> candidates;
    std::vector<std::vector<float>> prints;
    for (const auto& [id, speaker] : m_speakerDatabase) {
        candidates.push_back({id, speaker->isPermanent()});
        prints.push_back(speaker->currentEmbedding());
    }
    std::vector<MergeablePair> pairs;
    for (const auto& [i, j] : nearPairs(prints, limit)) {
        const Candidate& first = candidates[i];
        const Candidate& second = candidates[j];
        if (skipIfBothPermanent && first.permanent && second.permanent) {
            m_logger.info("findMergeablePairs: Skipping " + first.id + " and " + second.id + " as both are permanent");
            continue;
        }
        // A permanent speaker goes second, which fits mergeSpeaker's order of source, then
        // destination. For first "1" and second "2", the pair is {"1", "2"} if "2" is permanent
        // and {"2", "1"} otherwise.
        if (SpeakerUtilities::cosineDistance(prints[i], prints[j]) < limit)
            pairs.push_back(second.permanent ? MergeablePair{first.id, second.id} : MergeablePair{second.id, first.id});
    }
    return pairs;
}

void SpeakerManager::removeSpeaker(const std::string& id, bool protectPermanent)
{
    std::unique_lock lock(m_queue);
    const auto found = m_speakerDatabase.find(id);
    if (found == m_speakerDatabase.end()) {
        m_logger.warning("Failed to remove speaker: " + id + " (Speaker not found)");
        return;
    }
    if (protectPermanent && found->second->isPermanent()) {
        m_logger.warning("Failed to remove speaker: " + id + " (Speaker is permanent)");
        return;
    }
    m_speakerDatabase.erase(found);
    m_logger.info("Removing speaker: " + id);
}

// The predicate also sees permanent speakers; the flag is checked after it. The reason is appended
// directly to the id in the log, so it has to bring its own leading space.
void SpeakerManager::removeWhereLocked(const Predicate& predicate, bool protectPermanent, const std::string& reason)
{
    for (auto entry = m_speakerDatabase.begin(); entry != m_speakerDatabase.end();) {
        const Speaker& speaker = *entry->second;
        if (predicate(speaker) && !(protectPermanent && speaker.isPermanent())) {
            m_logger.info("Removing speaker " + entry->first + reason);
            // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
            entry = m_speakerDatabase.erase(entry);
        } else {
            ++entry;
        }
    }
}

void SpeakerManager::removeInactiveSpeakers(SpeakerDate cutoff, bool protectPermanent)
{
    std::unique_lock lock(m_queue);
    // A speaker updated exactly at the cutoff stays.
    removeWhereLocked([cutoff](const Speaker& speaker) { return speaker.updatedAt() < cutoff; }, protectPermanent,
                      " due to inactivity");
}

// Turns an age into a cutoff: 90.5 removes speakers last updated more than 90.5 seconds ago. It
// takes no lock itself, because removeInactiveSpeakers does.
void SpeakerManager::removeSpeakersInactiveFor(double seconds, bool protectPermanent)
{
    const auto age = std::chrono::duration_cast<SpeakerDate::duration>(std::chrono::duration<double>(seconds));
    removeInactiveSpeakers(std::chrono::system_clock::now() - age, protectPermanent);
}

void SpeakerManager::removeSpeakers(const Predicate& predicate, bool protectPermanent)
{
    std::unique_lock lock(m_queue);
    removeWhereLocked(predicate, protectPermanent, " based on predicate");
}

void SpeakerManager::removeNonPermanentSpeakers(const Predicate& predicate)
{
    removeSpeakers(predicate, true);
}

void SpeakerManager::upsertSpeaker(const Speaker& speaker)
{
    upsertSpeaker(speaker.id(), speaker.currentEmbedding(), speaker.duration(), speaker.rawEmbeddings(),
                  speaker.updateCount(), speaker.createdAt(), speaker.updatedAt(), speaker.isPermanent());
}

// An existing speaker is changed in place, so its holders see the new values; its creation date
// stays and createdAt is ignored. Absent dates become the current time where they are used.
void SpeakerManager::upsertSpeaker(const std::string& id, std::vector<float> currentEmbedding, float duration,
                                   std::vector<RawEmbedding> rawEmbeddings, std::int64_t updateCount,
                                   std::optional<SpeakerDate> createdAt, std::optional<SpeakerDate> updatedAt,
                                   bool isPermanent)
{
    std::unique_lock lock(m_queue);
    const SpeakerDate now = std::chrono::system_clock::now();
    const auto found = m_speakerDatabase.find(id);
    if (found != m_speakerDatabase.end()) {
        Speaker& speaker = *found->second;
        speaker.setCurrentEmbedding(std::move(currentEmbedding));
        speaker.setDuration(duration);
        speaker.setRawEmbeddings(std::move(rawEmbeddings));
        speaker.setUpdateCount(updateCount);
        speaker.setUpdatedAt(updatedAt.value_or(now));
        // An update can grant permanence but not take it away; revokePermanence and
        // resetPermanentFlags do that.
        speaker.setPermanent(speaker.isPermanent() || isPermanent);
        m_logger.info("Updated existing speaker: " + id);
        return;
    }
    auto speaker = std::make_shared<Speaker>(id, id, std::move(currentEmbedding), duration, createdAt.value_or(now),
                                             updatedAt.value_or(now), isPermanent);
    speaker->setRawEmbeddings(std::move(rawEmbeddings));
    speaker->setUpdateCount(updateCount);
    m_speakerDatabase.emplace(id, std::move(speaker));
    if (const auto number = decimalIdValue(id)) {
        // The counters can only rise here: with 5 as the next number, inserting "9" makes it 10,
        // while inserting "3" leaves it at 5.
        m_highestSpeakerId = std::max(m_highestSpeakerId, *number);
        m_nextSpeakerId = std::max(m_nextSpeakerId, followingNumber(*number));
    }
    m_logger.info("Inserted new speaker: " + id);
}

void SpeakerManager::reset(bool protectPermanent)
{
    std::unique_lock lock(m_queue);
    resetLocked(protectPermanent);
}

// The caller must hold the exclusive lock. The counters are worked out after the erase, so removed
// speakers do not count: if permanent "2" and "5" remain, the highest becomes 5 and the next 6.
// Ids without a decimal value count as 0.
void SpeakerManager::resetLocked(bool protectPermanent)
{
    if (protectPermanent) {
        std::erase_if(m_speakerDatabase, [](const auto& entry) { return !entry.second->isPermanent(); });
        std::int64_t highest = 0;
        for (const auto& entry : m_speakerDatabase)
            highest = std::max(highest, decimalIdValue(entry.first).value_or(0));
        m_highestSpeakerId = highest;
        m_nextSpeakerId = followingNumber(highest);
    } else {
        m_speakerDatabase.clear();
        m_nextSpeakerId = 1;
        m_highestSpeakerId = 0;
    }
    m_logger.info("Speaker database reset");
}

}
