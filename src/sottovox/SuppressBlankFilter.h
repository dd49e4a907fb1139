#pragma once

#include "LogitsFiltering.h"
#include "SpecialTokens.h"

namespace sottovox {

// Forbids a blank and the end token as the first sampled token.
class SuppressBlankFilter : public LogitsFiltering {
public:
    SuppressBlankFilter(SpecialTokens specialTokens, std::int64_t sampleBegin)
        : m_specialTokens(specialTokens), m_sampleBegin(sampleBegin)
    {
    }
    void maskLogits(const mlrt::MultiArray& logits, const std::vector<std::int64_t>& tokens) const override;

private:
    SpecialTokens m_specialTokens;
    std::int64_t m_sampleBegin;
};

} // namespace sottovox
