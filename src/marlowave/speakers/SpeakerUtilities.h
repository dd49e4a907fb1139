/*
 * Declares the steps for matching a segment to a speaker and keeping that speaker's history and
 * main print current. Prints come in as spans that are only read, while histories come in by value
 * and return inside small result structs. Nothing changes in a speaker until the caller stores
 * what it got back. The flags in those structs tell the caller whether a new main print is worth
 * computing; the functions that set them leave that step to the caller.
 */
#pragma once

#include "marlowave/speakers/AssignmentConfig.h"
#include "marlowave/speakers/AssignmentDecision.h"
#include "marlowave/speakers/RawEmbedding.h"
#include "marlowave/speakers/Speaker.h"
#include "marlowave/speakers/SpeakerCreationResult.h"
#include "marlowave/speakers/SpeakerUpdateResult.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Stateless helpers for voice prints: checks, distances, assignment rules, histories and averages.
// Unusable input is logged (category "SpeakerUtilities") and answered with false, +inf or nothing.
namespace marlowave::SpeakerUtilities {

using Embedding = std::vector<float>;
using History = std::vector<RawEmbedding>;

// True when the print is not empty, its magnitude lies strictly above the minimum and its
// components are finite.
bool validateEmbedding(std::span<const float> embedding, float minimumMagnitude = 0.1f);
// 1 - cosine similarity in [0, 2]; +inf for empty, mismatched or zero prints.
float cosineDistance(std::span<const float> a, std::span<const float> b);
// The first speaker at the smallest distance, or nothing and +inf.
std::pair<std::shared_ptr<Speaker>, float> findClosestSpeaker(std::span<const float> embedding,
                                                              const std::vector<std::shared_ptr<Speaker>>& speakers);
// Only judges; assigning the segment and updating the print are up to the caller.
AssignmentDecision decideAssignment(float distance, float segmentDuration,
                                    const AssignmentConfig& config = AssignmentConfig::defaultConfig());
// Answers either the parameters of a new speaker, with the print already normalised, or the reason
// for refusing.
SpeakerCreationResult prepareSpeakerCreation(const std::string& id, const std::optional<std::string>& name,
                                             float duration, std::span<const float> embedding,
                                             const AssignmentConfig& config = AssignmentConfig::defaultConfig());
// Null when prepareSpeakerCreation refuses; the reason goes to the log.
std::shared_ptr<Speaker> createSpeaker(const std::string& id, const std::optional<std::string>& name, float duration,
                                       std::span<const float> embedding,
                                       const AssignmentConfig& config = AssignmentConfig::defaultConfig());

struct AppendedHistory {
    History history;
    // True when at least two entries stood before the new one was added, so when the history now
    // holds three or more.
    bool shouldRecalculate;
};
// Nothing when the print is unusable; maxCount is at least 1.
std::optional<AppendedHistory> appendRawEmbedding(History history, const std::string& segmentId,
                                                  std::span<const float> embedding, SpeakerDate timestamp,
                                                  std::size_t maxCount = Speaker::maxRawEmbeddings);

struct RemovedEntry {
    History history;
    // Nothing when no entry had the id.
    std::optional<RawEmbedding> removed;
    // True only when an entry was removed and others remain to average.
    bool shouldRecalculate;
};
RemovedEntry removeRawEmbedding(History history, const std::string& segmentId);

// Nothing when the segment is shorter than minSegmentDuration or its print is unusable. alpha is
// the share the current print keeps, so 0.9 lets a segment contribute a tenth.
std::optional<SpeakerUpdateResult> updateSpeakerEmbedding(std::span<const float> currentEmbedding, History history,
                                                          std::span<const float> newEmbedding,
                                                          const std::string& segmentId, float currentDuration,
                                                          float segmentDuration, float alpha = 0.9f,
                                                          float minSegmentDuration = 1.0f);

struct MergedSpeakerData {
    History history;
    // Nothing when no entries are left to average or the first of them has an empty print.
    std::optional<Embedding> mainEmbedding;
    float duration;
};
// The history is cut to the newest maxCount entries only when the two together exceed it.
MergedSpeakerData mergeSpeakerData(History first, const History& second, std::size_t maxCount, float firstDuration,
                                   float secondDuration);

// Nothing when the current print is empty, the lengths differ or the new print fails validation.
std::optional<Embedding> updateEmbedding(std::span<const float> current, std::span<const float> newEmbedding,
                                         float alpha);
// The normalised mean, or nothing when the list or its first print is empty.
std::optional<Embedding> averageEmbeddings(const std::vector<Embedding>& embeddings);

}
