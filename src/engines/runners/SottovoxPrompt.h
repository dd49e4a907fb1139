#pragma once

#include "model/Vocabulary.h"

#include "sottovox/WhisperTokenizer.h"

#include <cstdint>
#include <vector>

// The vocabulary as Sottovox's prompt of previous text, whole terms only, within the tokens its decoder takes
// from that prompt (it keeps the last ones of a longer list). Sottovox's runner has no prompt of its own.
namespace SottovoxPrompt {

constexpr int tokenLimit = 111;

struct Tokens {
    Vocabulary::Cut cut;
    std::vector<std::int64_t> tokens;
};

// The prompt's tokens are the text's with a space before it, as Whisper's previous text is given.
Tokens make(const sottovox::WhisperTokenizer& tokenizer, const QString& vocabulary);

}
