/*
 * Derives Whisper's special token ids from the vocabulary size alone and pairs them with their
 * texts. forVocabulary sets the ids and the language count, on which specialTokens then relies.
 */
#include "WhisperTokens.h"

#include <cstdio>

namespace mlrt {

WhisperTokens WhisperTokens::forVocabulary(int64_t vocabularySize)
{
    WhisperTokens t;
    t.multilingual = vocabularySize >= 51865;
    const int32_t shift = t.multilingual ? 1 : 0;
    // 51864 and 51865 both give 99 languages, the latter after its shift of 1; 51866 gives 100.
    t.languageCount = int32_t(vocabularySize - 51765 - shift);
    t.endOfText = 50256 + shift;
    t.startOfTranscript = 50257 + shift;
    t.firstLanguage = t.startOfTranscript + 1;
    // Ids behind the languages move with the language count: 99 languages shift them by 1, 100 by
    // 2, so transcribe is 50359 or 50360. English-only models shift by 0.
    const int32_t languageShift = t.multilingual ? t.languageCount - 98 : 0;
    t.translate = 50357 + languageShift;
    t.transcribe = 50358 + languageShift;
    t.startOfLm = 50359 + languageShift;
    t.startOfPrevious = 50360 + languageShift;
    t.noSpeech = 50361 + languageShift;
    t.noTimestamps = 50362 + languageShift;
    t.timestampBegin = 50363 + languageShift;
    return t;
}

const std::vector<std::string>& WhisperTokens::languageCodes()
{
    // The position in this list is the offset from firstLanguage, so the order must not change.
    static const std::vector<std::string> codes{
        "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv", "it", "id", "hi", "fi", "vi",
        "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no", "th", "ur", "hr", "bg", "lt", "la", "mi", "ml", "cy", "sk",
        "te", "fa", "lv", "bn", "sr", "az", "sl", "kn", "et", "mk", "br", "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw",
        "gl", "mr", "pa", "si", "km", "sn", "yo", "so", "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi", "lo", "uz", "fo",
        "ht", "ps", "tk", "nn", "mt", "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue"};
    return codes;
}

std::vector<std::pair<int32_t, std::string>> WhisperTokens::specialTokens(int64_t vocabularySize) const
{
    std::vector<std::pair<int32_t, std::string>> tokens{{endOfText, "<|endoftext|>"}, {startOfTranscript, "<|startoftranscript|>"}};
    // The second limit keeps the index inside the code list when languageCount is larger.
    for (int32_t i = 0; i < languageCount && size_t(i) < languageCodes().size(); ++i)
        tokens.emplace_back(firstLanguage + i, "<|" + languageCodes()[size_t(i)] + "|>");
    tokens.insert(tokens.end(), {{translate, "<|translate|>"}, {transcribe, "<|transcribe|>"}, {startOfLm, "<|startoflm|>"},
                                 {startOfPrevious, "<|startofprev|>"}, {noSpeech, "<|nospeech|>"},
                                 {noTimestamps, "<|notimestamps|>"}});
    // Timestamps fill the ids up to the vocabulary's end in steps of 0.02 s: for 51865 they run
    // from 50364 to 51864, 1500 steps, so the last is 30.00.
    for (int32_t id = timestampBegin; id < vocabularySize; ++id) {
        char text[32];
        std::snprintf(text, sizeof text, "<|%.2f|>", (id - timestampBegin) * 0.02);
        tokens.emplace_back(id, text);
    }
    return tokens;
}

}
