#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mlrt {

// Whisper's special token ids for a vocabulary size, laid out as whisper.cpp lays them out.
struct WhisperTokens {
    int32_t endOfText = 0;
    int32_t startOfTranscript = 0;
    int32_t firstLanguage = 0;
    int32_t languageCount = 0;
    int32_t translate = 0;
    int32_t transcribe = 0;
    int32_t startOfLm = 0;
    int32_t startOfPrevious = 0;
    int32_t noSpeech = 0;
    int32_t noTimestamps = 0;
    int32_t timestampBegin = 0;
    bool multilingual = false;

    static WhisperTokens forVocabulary(int64_t vocabularySize);
    // "en", "zh", ... in token order; the first languageCount of them belong to a model.
    static const std::vector<std::string>& languageCodes();
    // Every special token with its text ("<|endoftext|>", "<|en|>", "<|0.00|>" ...), in id order.
    std::vector<std::pair<int32_t, std::string>> specialTokens(int64_t vocabularySize) const;
};

}
