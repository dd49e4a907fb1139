#pragma once

#include "LogitsFiltering.h"
#include "SpecialTokens.h"

#include <optional>

namespace sottovox {

// Whisper's timestamp grammar: no no-timestamps token, timestamps in pairs and never decreasing, the
// first timestamp at most maxInitialTimestampIndex steps in, and a timestamp forced when the timestamp
// tokens together outweigh the best text token.
class TimestampRulesFilter : public LogitsFiltering {
public:
    TimestampRulesFilter(SpecialTokens specialTokens, std::int64_t sampleBegin, std::optional<std::int64_t> maxInitialTimestampIndex,
                         bool isModelMultilingual)
        : m_specialTokens(specialTokens), m_sampleBegin(sampleBegin), m_maxInitialTimestampIndex(maxInitialTimestampIndex),
          m_isModelMultilingual(isModelMultilingual)
    {
    }
    void maskLogits(const mlrt::MultiArray& logits, const std::vector<std::int64_t>& tokens) const override;
    std::optional<std::int64_t> firstSampleIndex(const std::vector<std::int64_t>& tokens) const;
    static bool timestampMassDominates(const mlrt::MultiArray& logits, std::int64_t timeTokenBegin);

private:
    SpecialTokens m_specialTokens;
    std::int64_t m_sampleBegin;
    std::optional<std::int64_t> m_maxInitialTimestampIndex;
    bool m_isModelMultilingual;
};

} // namespace sottovox
