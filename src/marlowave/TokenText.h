#pragma once

#include "TokenTiming.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace marlowave {

// Text and timings of decoded tokens over a vocabulary whose pieces mark a word's start with U+2581.
class TokenText {
public:
    explicit TokenText(const std::map<std::int64_t, std::string>& vocabulary) : m_vocabulary(vocabulary) {}

    struct Converted {
        std::string text;
        std::vector<TokenTiming> timings;
    };
    Converted convertTokensToText(const std::vector<std::int64_t>& tokenIds, const std::vector<TokenTiming>& timings) const;
    std::vector<TokenTiming> createTokenTimings(const std::vector<std::int64_t>& tokenIds, const std::vector<std::int64_t>& frames,
                                                const std::vector<float>& confidences,
                                                const std::vector<std::int64_t>& durations) const;

    static std::string withSpaces(std::string piece);
    // The mean confidence of a recognition, or the fixed values for an empty text or missing confidences.
    static float confidence(const std::string& text, const std::vector<float>& confidences, std::size_t tokenCount,
                            bool& confidencesMissing);

private:
    const std::map<std::int64_t, std::string>& m_vocabulary;
};

}
