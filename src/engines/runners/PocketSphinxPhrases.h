#pragma once

#include "engines/runners/PocketSphinxUtterance.h"
#include "engines/runners/PocketSphinxWord.h"

#include <vector>

// Splits the words of one voice-activity utterance into phrases, as a recogniser hands back one result
// per phrase: a phrase ends at a pause between words, and before a word that would make it longer than
// a two-line subtitle or than a phrase is ever spoken in one breath.
class PocketSphinxPhrases {
public:
    static constexpr double pauseSeconds = 0.15;
    static constexpr int maxCharacters = 84;
    static constexpr double maxSeconds = 10;

    static std::vector<PocketSphinxUtterance> split(const std::vector<PocketSphinxWord>& words);
};
