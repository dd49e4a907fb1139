#pragma once

#include "LogitsFiltering.h"

namespace sottovox {

// Forbids a fixed list of tokens at every step.
class SuppressTokensFilter : public LogitsFiltering {
public:
    explicit SuppressTokensFilter(std::vector<std::int64_t> suppressTokens) : m_suppressTokens(std::move(suppressTokens)) {}
    void maskLogits(const mlrt::MultiArray& logits, const std::vector<std::int64_t>& tokens) const override;
    const std::vector<std::int64_t>& suppressTokens() const { return m_suppressTokens; }

private:
    std::vector<std::int64_t> m_suppressTokens;
};

} // namespace sottovox
