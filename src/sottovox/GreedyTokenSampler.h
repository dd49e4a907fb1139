#pragma once

#include "DecodingOptions.h"
#include "RandomSource.h"
#include "TokenSampling.h"

#include <memory>

namespace sottovox {

// The largest logit at temperature 0; otherwise a draw among the topK most likely tokens of the
// softmax at that temperature.
class GreedyTokenSampler : public TokenSampling {
public:
    GreedyTokenSampler(float temperature, std::int64_t eotToken, DecodingOptions decodingOptions,
                       std::shared_ptr<RandomSource> random = RandomSource::system());

    SamplingResult update(const std::vector<std::int64_t>& tokens, const mlrt::MultiArray& logits,
                          const std::vector<float>& logProbs) override;
    SamplingResult finalize(const std::vector<std::int64_t>& tokens, const std::vector<float>& logProbs) override;
    // The chosen token and its natural log-probability.
    std::pair<std::int64_t, float> pickToken(const mlrt::MultiArray& logits);

    float temperature() const { return m_temperature; }
    std::int64_t eotToken() const { return m_eotToken; }

private:
    float m_temperature;
    std::int64_t m_eotToken;
    DecodingOptions m_decodingOptions;
    std::shared_ptr<RandomSource> m_random;
};

} // namespace sottovox
