#pragma once

#include "marlowave/AppLogger.h"
#include "marlowave/speakers/MergeablePair.h"
#include "marlowave/speakers/Speaker.h"
#include "marlowave/speakers/SpeakerDate.h"
#include "marlowave/speakers/SpeakerInitializationMode.h"
#include "marlowave/speakers/SpeakerStatistics.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace marlowave {

// The in-memory speaker database of the online diariser: matches voice prints to known speakers or
// creates new ones with the ids "1", "2", ... Any thread may call any operation; queries share a
// reader-writer lock, changes hold it exclusively. Operations must not be called from a predicate
// given to the same database. Speakers are returned by reference, not copied.
class SpeakerManager {
public:
    using SpeakerPointer = std::shared_ptr<Speaker>;
    using Predicate = std::function<bool(const Speaker&)>;
    static constexpr std::size_t embeddingSize = 256;

    SpeakerManager(float speakerThreshold = 0.84f, float embeddingThreshold = 0.56f, float minSpeechDuration = 1.0f,
                   float minEmbeddingUpdateDuration = 2.0f);
    virtual ~SpeakerManager() = default;
    SpeakerManager(const SpeakerManager&) = delete;
    SpeakerManager& operator=(const SpeakerManager&) = delete;

    virtual float speakerThreshold() const;
    virtual void setSpeakerThreshold(float value);
    virtual float embeddingThreshold() const;
    virtual void setEmbeddingThreshold(float value);
    virtual float minSpeechDuration() const;
    virtual void setMinSpeechDuration(float value);
    virtual float minEmbeddingUpdateDuration() const;
    virtual void setMinEmbeddingUpdateDuration(float value);

    // Assignment: the speaker the print went to (matched below the threshold, or new), or nothing.
    virtual SpeakerPointer assignSpeaker(std::span<const float> embedding, float speechDuration,
                                         std::optional<float> threshold = std::nullopt);

    // Queries; an absent threshold means speakerThreshold(). Matches are inclusive of the threshold.
    virtual std::pair<std::optional<std::string>, float> findClosestSpeaker(
        std::span<const float> embedding, std::optional<float> threshold = std::nullopt) const;
    virtual std::vector<std::pair<std::string, float>> findMatchingSpeakers(
        std::span<const float> embedding, std::optional<float> threshold = std::nullopt) const;
    virtual std::vector<std::string> findSpeakerIds(const Predicate& predicate) const;
    virtual bool hasSpeaker(const std::string& id) const;
    virtual std::int64_t speakerCount() const;
    // Sorted as texts: "1", "10", "2".
    virtual std::vector<std::string> speakerIds() const;
    virtual std::vector<std::string> permanentSpeakerIds() const;
    virtual std::map<std::string, SpeakerPointer> getAllSpeakers() const;
    virtual std::vector<SpeakerPointer> getSpeakerList() const;
    virtual SpeakerPointer getSpeaker(const std::string& id) const;

    // Administration.
    virtual void initializeKnownSpeakers(const std::vector<SpeakerPointer>& speakers,
                                         SpeakerInitializationMode mode,
                                         bool protectPermanent = true);
    virtual void makeSpeakerPermanent(const std::string& id);
    virtual void revokePermanence(const std::string& id);
    virtual void resetPermanentFlags();
    virtual void mergeSpeaker(const std::string& sourceId, const std::string& destinationId,
                              std::optional<std::string> mergedName = std::nullopt, bool protectPermanent = true);
    virtual std::vector<MergeablePair> findMergeablePairs(std::optional<float> threshold = std::nullopt,
                                                          bool skipIfBothPermanent = true) const;
    virtual void removeSpeaker(const std::string& id, bool protectPermanent = true);
    virtual void removeInactiveSpeakers(SpeakerDate cutoff, bool protectPermanent = true);
    virtual void removeSpeakersInactiveFor(double seconds, bool protectPermanent = true);
    virtual void removeSpeakers(const Predicate& predicate, bool protectPermanent = true);
    virtual void removeNonPermanentSpeakers(const Predicate& predicate);
    virtual void upsertSpeaker(const Speaker& speaker);
    virtual void upsertSpeaker(const std::string& id, std::vector<float> currentEmbedding, float duration,
                               std::vector<RawEmbedding> rawEmbeddings = {}, std::int64_t updateCount = 1,
                               std::optional<SpeakerDate> createdAt = std::nullopt,
                               std::optional<SpeakerDate> updatedAt = std::nullopt, bool isPermanent = false);
    virtual void reset(bool protectPermanent = false);

    // Maintenance.
    // Moves one history entry between speakers without recomputing either main print.
    virtual bool reassignSegment(const std::string& segmentId, const std::string& fromSpeakerId,
                                 const std::string& toSpeakerId);
    virtual std::vector<std::string> listSpeakerIds() const;
    virtual SpeakerStatistics globalStatistics() const;

    // The id counters, for callers that show or check them.
    std::int64_t nextSpeakerId() const;
    std::int64_t highestSpeakerId() const;

protected:
    // Both run inside the caller's exclusive section and take no lock themselves.
    virtual void updateExistingSpeaker(const std::string& id, std::span<const float> embedding, float speechDuration,
                                       float distance);
    // The new speaker's id; nothing for a print no speaker can be made of (zero, NaN or infinite values).
    virtual std::optional<std::string> createSpeaker(std::span<const float> embedding, std::optional<std::string> name,
                                                     bool isPermanent, float speechDuration, float distanceToClosest);

private:
    using Database = std::map<std::string, SpeakerPointer>;

    std::vector<SpeakerPointer> speakerListLocked() const;
    std::pair<std::optional<std::string>, float> closestInDatabase(std::span<const float> embedding) const;
    void resetLocked(bool protectPermanent);
    void loadKnownSpeakersLocked(const std::vector<SpeakerPointer>& speakers, SpeakerInitializationMode mode,
                                 bool protectPermanent);
    bool storeKnownSpeaker(const SpeakerPointer& speaker, SpeakerInitializationMode mode, bool protectPermanent);
    void removeWhereLocked(const Predicate& predicate, bool protectPermanent, const std::string& reason);
    // The first number from the candidate on that no stored speaker has as its id.
    std::int64_t firstFreeId(std::int64_t candidate) const;
    // number + 1, held at the largest 64-bit value.
    static std::int64_t followingNumber(std::int64_t number);

    AppLogger m_logger{"SpeakerManager"};
    Database m_speakerDatabase;
    std::int64_t m_nextSpeakerId = 1;
    mutable std::shared_mutex m_queue;
    std::int64_t m_highestSpeakerId = 0;
    std::atomic<float> m_speakerThreshold;
    std::atomic<float> m_embeddingThreshold;
    std::atomic<float> m_minSpeechDuration;
    std::atomic<float> m_minEmbeddingUpdateDuration;
};

}
