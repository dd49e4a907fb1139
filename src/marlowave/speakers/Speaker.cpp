/*
 * Holds one voice's changing state behind its own mutex. Single fields go through read and write,
 * while compound changes lock once and work on m_fields directly, since one thread cannot lock the
 * mutex twice. The static helpers addEntry and recalculate take no lock and rely on their callers
 * holding it. A new print enters the history first, and the main print is then derived from the
 * history's average.
 */
#include "Speaker.h"

#include "DecimalId.h"
#include "L2Normalize.h"
#include "SpeakerUtilities.h"
#include "marlowave/Uuid.h"

#include <cstdint>
#include <limits>

namespace marlowave {

namespace {

SpeakerDate now()
{
    return std::chrono::system_clock::now();
}

}

Speaker::Speaker(std::optional<std::string> id, std::optional<std::string> name, std::vector<float> currentEmbedding,
                 float duration, std::optional<SpeakerDate> createdAt, std::optional<SpeakerDate> updatedAt,
                 bool isPermanent)
    : m_id(id ? std::move(*id) : makeUuid())
{
    // Read once, so that two absent dates come out identical.
    const SpeakerDate created = now();
    m_fields.name = name ? std::move(*name) : m_id;
    m_fields.currentEmbedding = l2Normalize(currentEmbedding);
    m_fields.duration = duration;
    m_fields.createdAt = createdAt.value_or(created);
    m_fields.updatedAt = updatedAt.value_or(created);
    m_fields.isPermanent = isPermanent;
}

Speaker::Speaker(std::string id, Fields fields) : m_id(std::move(id)), m_fields(std::move(fields))
{
}

// Copying everything under one lock keeps the fields consistent; calling the readers one by one
// could mix values from before and after a change.
Speaker::Fields Speaker::snapshot() const
{
    std::lock_guard lock(m_mutex);
    return m_fields;
}

std::string Speaker::name() const
{
    return read(&Fields::name);
}

void Speaker::setName(std::string value)
{
    write(&Fields::name, std::move(value));
}

std::vector<float> Speaker::currentEmbedding() const
{
    return read(&Fields::currentEmbedding);
}

// Stored as given: this does not normalise the print, and updatedAt stays as it was.
void Speaker::setCurrentEmbedding(std::vector<float> value)
{
    write(&Fields::currentEmbedding, std::move(value));
}

float Speaker::duration() const
{
    return read(&Fields::duration);
}

void Speaker::setDuration(float value)
{
    write(&Fields::duration, std::move(value));
}

SpeakerDate Speaker::createdAt() const
{
    return read(&Fields::createdAt);
}

void Speaker::setCreatedAt(SpeakerDate value)
{
    write(&Fields::createdAt, std::move(value));
}

SpeakerDate Speaker::updatedAt() const
{
    return read(&Fields::updatedAt);
}

void Speaker::setUpdatedAt(SpeakerDate value)
{
    write(&Fields::updatedAt, std::move(value));
}

std::int64_t Speaker::updateCount() const
{
    return read(&Fields::updateCount);
}

void Speaker::setUpdateCount(std::int64_t value)
{
    write(&Fields::updateCount, std::move(value));
}

std::vector<RawEmbedding> Speaker::rawEmbeddings() const
{
    return read(&Fields::rawEmbeddings);
}

void Speaker::setRawEmbeddings(std::vector<RawEmbedding> value)
{
    write(&Fields::rawEmbeddings, std::move(value));
}

bool Speaker::isPermanent() const
{
    return read(&Fields::isPermanent);
}

void Speaker::setPermanent(bool value)
{
    write(&Fields::isPermanent, std::move(value));
}

void Speaker::addSpeechDuration(float seconds)
{
    std::lock_guard lock(m_mutex);
    m_fields.duration += seconds;
    m_fields.updatedAt = now();
}

// Replaces the main print with the average of the history. Without an average, neither the print
// nor updatedAt changes.
void Speaker::recalculate(Fields& fields)
{
    std::vector<std::vector<float>> prints;
    prints.reserve(fields.rawEmbeddings.size());
    for (const auto& entry : fields.rawEmbeddings)
        prints.push_back(entry.embedding);
    auto average = SpeakerUtilities::averageEmbeddings(prints);
    if (!average)
        return;
    fields.currentEmbedding = std::move(*average);
    fields.updatedAt = now();
}

// A print with a squared length of at most 0.01, a length of about 0.1, is dropped without any
// change.
void Speaker::addEntry(Fields& fields, RawEmbedding entry)
{
    if (sumOfSquares(entry.embedding) <= 0.01f)
        return;
    // One out before one in: a full history of 50 stays at 50, and a longer one read from a record
    // keeps its length.
    if (fields.rawEmbeddings.size() >= maxRawEmbeddings)
        fields.rawEmbeddings.erase(fields.rawEmbeddings.begin());
    fields.rawEmbeddings.push_back(std::move(entry));
    recalculate(fields);
}

void Speaker::recalculateMainEmbedding()
{
    std::lock_guard lock(m_mutex);
    recalculate(m_fields);
}

void Speaker::addRawEmbedding(RawEmbedding entry)
{
    std::lock_guard lock(m_mutex);
    addEntry(m_fields, std::move(entry));
}

void Speaker::updateMainEmbedding(std::span<const float> embedding, std::string segmentId, float segmentDuration,
                                  float alpha)
{
    // Tested before normalising, which would bring even a faint print to unit length and hide its
    // weakness.
    if (sumOfSquares(embedding) <= 0.01f)
        return;
    const std::vector<float> normalised = l2Normalize(embedding);
    std::lock_guard lock(m_mutex);
    addEntry(m_fields, RawEmbedding(std::move(segmentId), normalised, now()));
    auto& current = m_fields.currentEmbedding;
    // The blend starts from the main print as addEntry left it. With alpha 0.9, components 0.5 and
    // 0.7 give 0.45 + 0.07 = 0.52; the result is normalised again because blending changes the
    // length. Prints of different sizes are not blended, yet the duration and count below still
    // change.
    if (current.size() == normalised.size()) {
        for (std::size_t i = 0; i < current.size(); ++i)
            current[i] = current[i] * alpha + normalised[i] * (1 - alpha);
        current = l2Normalize(current);
    }
    m_fields.duration += segmentDuration;
    m_fields.updatedAt = now();
    m_fields.updateCount += 1;
}

void Speaker::mergeWith(const Speaker& other, std::optional<std::string> newName)
{
    // A snapshot of the other speaker first, so no two speaker locks are ever held together.
    const Fields theirs = other.snapshot();
    std::lock_guard lock(m_mutex);
    // The history is moved out here and comes back in the result, so the lock must span both
    // steps.
    auto merged = SpeakerUtilities::mergeSpeakerData(std::move(m_fields.rawEmbeddings), theirs.rawEmbeddings,
                                                     maxRawEmbeddings, m_fields.duration, theirs.duration);
    m_fields.rawEmbeddings = std::move(merged.history);
    m_fields.duration = merged.duration;
    if (newName)
        m_fields.name = std::move(*newName);
    if (merged.mainEmbedding)
        m_fields.currentEmbedding = std::move(*merged.mainEmbedding);
    m_fields.updatedAt = now();
    m_fields.updateCount += theirs.updateCount;
}

std::optional<RawEmbedding> Speaker::removeRawEmbedding(std::string_view segmentId)
{
    std::lock_guard lock(m_mutex);
    auto result = SpeakerUtilities::removeRawEmbedding(std::move(m_fields.rawEmbeddings), std::string(segmentId));
    m_fields.rawEmbeddings = std::move(result.history);
    // When no entry was removed, the main print and updatedAt stay untouched.
    if (result.removed)
        recalculate(m_fields);
    return std::move(result.removed);
}

SendableSpeaker Speaker::toSendable() const
{
    const Fields fields = snapshot();
    const auto number = decimalIdValue(m_id);
    // Stands in when the id yields no number. The mask keeps the hash from becoming negative, and
    // since std::hash may differ between program runs, the value is no lasting key.
    const auto hashed = static_cast<std::int64_t>(std::hash<std::string>{}(m_id)
                                                  & static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max()));
    return SendableSpeaker{number.value_or(hashed), fields.name, fields.duration, fields.currentEmbedding,
                           fields.createdAt, fields.updatedAt};
}

}
