#pragma once

#include "WhisperTokens.h"

#include "mlrt/Result.h"

#include <string>
#include <vector>

namespace mlrt {

// A byte-level BPE tokenizer.json for a Whisper vocabulary: the text tokens in rank order, the merges
// that rebuild each token from lower-ranked ones, and the special tokens at whisper's ids.
namespace TokenizerJson {

// The character GPT-2 shows each byte as: printable Latin-1 bytes as themselves, the others moved above 255.
const std::vector<uint32_t>& byteCharacters();
// Token bytes as GPT-2's printable characters (UTF-8).
std::string printable(const std::string& bytes);
// For each token (in rank order) that BPE over lower ranks rebuilds from exactly two pieces, those pieces.
std::vector<std::pair<std::string, std::string>> merges(const std::vector<std::string>& ranked);
Status write(const std::string& path, const std::vector<std::string>& vocabulary, const WhisperTokens& tokens,
             int64_t vocabularySize);
// The tokenizer_config.json beside it: the class, the end-of-text token in its roles, no prefix space.
Status writeConfig(const std::string& path);

}

}
