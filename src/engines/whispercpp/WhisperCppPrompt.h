#pragma once

#include "model/Vocabulary.h"

#include <QByteArray>

#include <optional>

#include <whisper.h>

// The vocabulary joins the runner's prompt in whisper.cpp's parameters, whole terms only, within the prompt's
// token limit: whisper.cpp prompts each window with at most n_text_ctx/2 tokens, the mark of previous text one
// of them, and keeps the last ones of a longer prompt.
namespace WhisperCppPrompt {

// The limit of every published model, whose n_text_ctx is 448.
constexpr int catalogueTokenLimit = 448 / 2 - 1;

int tokenLimit(whisper_context* context);
// How many tokens whisper.cpp makes of the text.
int tokenCount(whisper_context* context, const QString& text);
// The runner's prompt with as many terms as fit.
Vocabulary::Cut cut(whisper_context* context, const QString& vocabulary);
// Nothing without terms. With them, the prompt in `storage` becomes the parameters' initial prompt, carried into
// every window so the terms are known throughout the file.
std::optional<Vocabulary::Cut> apply(whisper_full_params& params, whisper_context* context,
                                     const QString& vocabulary, QByteArray& storage);

}
