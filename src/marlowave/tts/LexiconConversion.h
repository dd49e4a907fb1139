#pragma once

#include "marlowave/Result.h"

#include <string>

namespace marlowave {

// The published English pronunciation dictionaries (word → phoneme string, or word → {part of speech →
// phoneme string}) into the lexicon cache file: gold entries over silver, each word's phonemes split
// into one token per code point, lower-case words under "lower" and the rest under "caseSensitive".
namespace LexiconConversion {

inline constexpr std::uintmax_t maxDictionaryBytes = 64u << 20;

Status convert(const std::string& goldPath, const std::string& silverPath, const std::string& outputPath);

}

}
