#pragma once

#include <array>
#include <string>
#include <string_view>

namespace marlowave {

// Fixed values of the text-to-speech subsystem.
struct TtsConstants {
    static inline const std::string defaultVoice = "af_heart";
    static const std::array<std::string_view, 54> availableVoices;
    static constexpr int audioSampleRate = 24000;
    static constexpr int maxChunkTokens = 242;
    static constexpr std::u32string_view bracketCharacters = U"()[]{}";
    static inline const std::string whitespacePattern = "\\s+";
    static inline const std::string modelsDirectoryName = "Models";
    // Voice ids are file names and URL parts, so only these characters, 1 to 64 of them, are taken.
    static bool isValidVoiceId(std::string_view voice);
};

}
