#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace sottovox {

struct Constants {
    static constexpr const char* defaultLanguageCode = "en";
    static constexpr std::int64_t defaultAudioReadFrameSize = 1323000;
    static constexpr std::int64_t defaultWindowSamples = 480000;
    static constexpr const char* modelSupportConfigFileName = "config.json";
    static constexpr const char* modelHubEndpoint = "https://huggingface.co";
    // The hub repository whose whisper.cpp model files the catalogue converts on this machine.
    static constexpr const char* whisperCppRepository = "ggerganov/whisper.cpp";

    // UTF-8: 9 characters in 13 bytes, and 17 characters in 31 bytes; walk them by character.
    static const std::string prependPunctuations;
    static const std::string appendPunctuations;

    // Lower-case language name (with aliases) to Whisper language code: 112 names, 100 codes.
    static const std::map<std::string, std::string>& languages();
    static const std::set<std::string>& languageCodes();
};

} // namespace sottovox
