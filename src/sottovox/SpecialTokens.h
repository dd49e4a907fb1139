#pragma once

#include <cstdint>

namespace sottovox {

// The ids of Whisper's special tokens in one vocabulary; every id at or above specialTokenBegin is special.
struct SpecialTokens {
    std::int64_t endToken = 50257;
    std::int64_t englishToken = 50259;
    std::int64_t noSpeechToken = 50362;
    std::int64_t noTimestampsToken = 50363;
    std::int64_t specialTokenBegin = 50257;
    std::int64_t startOfPreviousToken = 50361;
    std::int64_t startOfTranscriptToken = 50258;
    std::int64_t timeTokenBegin = 50364;
    std::int64_t transcribeToken = 50359;
    std::int64_t translateToken = 50358;
    std::int64_t whitespaceToken = 220;

    bool operator==(const SpecialTokens&) const = default;
};

} // namespace sottovox
