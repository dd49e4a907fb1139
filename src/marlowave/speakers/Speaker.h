#pragma once

#include "marlowave/Result.h"
#include "marlowave/speakers/RawEmbedding.h"
#include "marlowave/speakers/SendableSpeaker.h"
#include "marlowave/speakers/SpeakerDate.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace marlowave {

// One known voice: id, name, main voice print, attributed speech, dates, update count, a history of at
// most 50 prints and the permanent mark. Speakers are shared by reference (std::shared_ptr) between the
// speaker database and its callers; each one guards its fields with its own lock, so a caller may read
// a speaker while the database changes it. Readers return copies taken under that lock.
class Speaker {
public:
    static constexpr std::size_t maxRawEmbeddings = 50;

    // Everything of a speaker but its id.
    struct Fields {
        std::string name;
        std::vector<float> currentEmbedding;
        float duration = 0;
        SpeakerDate createdAt;
        SpeakerDate updatedAt;
        std::int64_t updateCount = 1;
        std::vector<RawEmbedding> rawEmbeddings;
        bool isPermanent = false;
    };

    // Absent id: a fresh UUID text; absent name: the id; absent dates: now. The print is normalised.
    Speaker(std::optional<std::string> id, std::optional<std::string> name, std::vector<float> currentEmbedding,
            float duration = 0, std::optional<SpeakerDate> createdAt = std::nullopt,
            std::optional<SpeakerDate> updatedAt = std::nullopt, bool isPermanent = false);
    // The fields exactly as given, as a saved record is read back: nothing normalised or limited.
    Speaker(std::string id, Fields fields);
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;

    // Every key is required; values are kept exactly as read (no normalising, no history limit).
    static Result<std::shared_ptr<Speaker>> fromJson(std::string_view json);
    // Compact by default; with an indent, one value a line, as a saved database lays a record out.
    std::string toJson(int indent = -1) const;

    const std::string& id() const { return m_id; }
    std::string name() const;
    void setName(std::string value);
    std::vector<float> currentEmbedding() const;
    void setCurrentEmbedding(std::vector<float> value);
    float duration() const;
    void setDuration(float value);
    SpeakerDate createdAt() const;
    void setCreatedAt(SpeakerDate value);
    SpeakerDate updatedAt() const;
    void setUpdatedAt(SpeakerDate value);
    std::int64_t updateCount() const;
    void setUpdateCount(std::int64_t value);
    std::vector<RawEmbedding> rawEmbeddings() const;
    void setRawEmbeddings(std::vector<RawEmbedding> value);
    bool isPermanent() const;
    void setPermanent(bool value);
    // Adds speech to the duration and sets updatedAt to now, as one change.
    void addSpeechDuration(float seconds);

    // Folds the other speaker's history, duration and update count into this one; the other is unchanged.
    void mergeWith(const Speaker& other, std::optional<std::string> newName);
    // Records the print in the history and blends it into the main print with weight 1 - alpha.
    void updateMainEmbedding(std::span<const float> embedding, std::string segmentId, float segmentDuration,
                             float alpha);
    // Appends to the history (dropping the oldest entry at the limit) and recomputes the main print.
    void addRawEmbedding(RawEmbedding entry);
    std::optional<RawEmbedding> removeRawEmbedding(std::string_view segmentId);
    void recalculateMainEmbedding();
    SendableSpeaker toSendable() const;

    // Identity is the id alone.
    bool operator==(const Speaker& other) const { return m_id == other.m_id; }

private:
    template <typename T>
    T read(T Fields::*field) const
    {
        std::lock_guard lock(m_mutex);
        return m_fields.*field;
    }
    template <typename T>
    void write(T Fields::*field, T value)
    {
        std::lock_guard lock(m_mutex);
        m_fields.*field = std::move(value);
    }
    static void addEntry(Fields& fields, RawEmbedding entry);
    static void recalculate(Fields& fields);
    Fields snapshot() const;

    const std::string m_id;
    mutable std::mutex m_mutex;
    Fields m_fields;
};

}

template <>
struct std::hash<marlowave::Speaker> {
    std::size_t operator()(const marlowave::Speaker& speaker) const noexcept
    {
        return std::hash<std::string>{}(speaker.id());
    }
};
