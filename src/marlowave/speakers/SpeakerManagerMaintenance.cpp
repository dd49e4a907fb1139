/*
 * Moves history entries between stored speakers and sums up the database. reassignSegment works on
 * histories taken from the speakers and writes them back under the exclusive lock, once both
 * speakers and the segment have been found. globalStatistics reads under the shared lock.
 */
#include "SpeakerManager.h"

#include "SpeakerUtilities.h"
#include "marlowave/FormattedNumber.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace marlowave {

bool SpeakerManager::reassignSegment(const std::string& segmentId, const std::string& fromSpeakerId,
                                     const std::string& toSpeakerId)
{
    std::unique_lock lock(m_queue);
    const auto source = m_speakerDatabase.find(fromSpeakerId);
    const auto target = m_speakerDatabase.find(toSpeakerId);
    if (source == m_speakerDatabase.end() || target == m_speakerDatabase.end()) {
        m_logger.warning("One or both speakers not found: from=" + fromSpeakerId + ", to=" + toSpeakerId);
        return false;
    }
    auto [sourceHistory, removed, remaining] = SpeakerUtilities::removeRawEmbedding(source->second->rawEmbeddings(), segmentId);
    // Nothing has been written yet, so a missing segment leaves both speakers unchanged.
    if (!removed) {
        std::string upper = segmentId;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        m_logger.warning("Segment " + upper + " not found in speaker " + fromSpeakerId);
        return false;
    }
    RawEmbedding entry = std::move(*removed);
    // For one and the same speaker, the history read in the other branch would still hold the
    // entry, and appending would store it twice. Here the entry just moves to the end.
    if (source == target) {
        sourceHistory.push_back(std::move(entry));
        source->second->setRawEmbeddings(std::move(sourceHistory));
    } else {
        auto targetHistory = target->second->rawEmbeddings();
        targetHistory.push_back(std::move(entry));
        source->second->setRawEmbeddings(std::move(sourceHistory));
        target->second->setRawEmbeddings(std::move(targetHistory));
    }
    m_logger.info("✅ Reassigned segment " + segmentId + " from " + fromSpeakerId + " to " + toSpeakerId);
    return true;
}

std::vector<std::string> SpeakerManager::listSpeakerIds() const
{
    return speakerIds();
}

SpeakerStatistics SpeakerManager::globalStatistics() const
{
    std::shared_lock lock(m_queue);
    // Returning early also avoids dividing by a count of zero below.
    if (m_speakerDatabase.empty())
        return {};
    float totalDuration = 0;
    std::int64_t updates = 0;
    std::int64_t withHistory = 0;
    for (const auto& entry : m_speakerDatabase) {
        const Speaker& speaker = *entry.second;
        totalDuration += speaker.duration();
        updates += speaker.updateCount();
        if (!speaker.rawEmbeddings().empty())
            ++withHistory;
    }
    const auto count = static_cast<std::int64_t>(m_speakerDatabase.size());
    // A tenth of the mean update count: 3 speakers with 12 updates give 4 / 10 = 0.4. The returned
    // value is capped at 1, so 2 speakers with 30 updates give 1.5 and return 1.
    const float average = static_cast<float>(updates) / static_cast<float>(count) / 10.0f;
    m_logger.info("Global stats - Speakers: " + std::to_string(count) + ", Duration: "
                  + formattedNumber("%.1f", totalDuration) + "s, Avg confidence: " + formattedNumber("%.2f", average)
                  + ", With history: " + std::to_string(withHistory));
    return {count, totalDuration, std::min(average, 1.0f), withHistory};
}

}
