/*
 * Cuts the vocabulary to what fits the decoder's prompt. The fit counts with the same encode call
 * that makes the tokens, leading space included, so count and result agree.
 */
#include "engines/runners/SottovoxPrompt.h"

#include "sottovox/TextDecoder.h"

namespace SottovoxPrompt {

static_assert(tokenLimit == int(sottovox::TextDecoder::previousTextLimit));

namespace {

std::vector<std::int64_t> encode(const sottovox::WhisperTokenizer& tokenizer, const QString& text)
{
    return tokenizer.encodeText(' ' + text.toStdString());
}

}

Tokens make(const sottovox::WhisperTokenizer& tokenizer, const QString& vocabulary)
{
    const Vocabulary::TokenCount exact = [&tokenizer](const QString& text) {
        return int(encode(tokenizer, text).size());
    };
    Tokens made{Vocabulary::fit(QString(), Vocabulary::terms(vocabulary), tokenLimit,
                                {exact, Vocabulary::cautiousTokenCount}),
                {}};
    // If nothing fitted, tokens stays empty instead of holding an encoded lone space.
    if (made.cut.used > 0)
        made.tokens = encode(tokenizer, made.cut.prompt);
    return made;
}

}
