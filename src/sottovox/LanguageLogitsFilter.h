/*
 * Keeps the complement of a token set as ranges built once at construction, so masking only walks
 * those ranges.
 */
#pragma once

#include "LogitsFiltering.h"

#include <set>

namespace sottovox {

// Leaves only language tokens selectable.
class LanguageLogitsFilter : public LogitsFiltering {
public:
    LanguageLogitsFilter(const std::set<std::int64_t>& allLanguageTokens, std::int64_t logitsDim, std::int64_t sampleBegin);
    void maskLogits(const mlrt::MultiArray& logits, const std::vector<std::int64_t>& tokens) const override;

private:
    // Token lists shorter than this are left unmasked.
    std::int64_t m_sampleBegin;
    std::vector<std::pair<std::int64_t, std::int64_t>> m_nonLanguageRanges; // [begin, end)
};

} // namespace sottovox
