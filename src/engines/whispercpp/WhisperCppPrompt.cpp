/*
 * Puts the runner's prompt and as many vocabulary terms as fit into whisper.cpp's parameters;
 * apply() calls cut(), which counts tokens with the loaded model's own tokenizer.
 */
#include "engines/whispercpp/WhisperCppPrompt.h"

#include "engines/whispercpp/WhisperCppDecoding.h"

namespace WhisperCppPrompt {

int tokenLimit(whisper_context* context)
{
    return whisper_n_text_ctx(context) / 2 - 1;
}

int tokenCount(whisper_context* context, const QString& text)
{
    return whisper_token_count(context, text.toUtf8().constData());
}

Vocabulary::Cut cut(whisper_context* context, const QString& vocabulary)
{
    const Vocabulary::TokenCount exact = [context](const QString& text) { return tokenCount(context, text); };
    return Vocabulary::fit(QString::fromUtf8(WhisperCppDecoding::initialPrompt), Vocabulary::terms(vocabulary),
                           tokenLimit(context), {exact, Vocabulary::cautiousTokenCount});
}

std::optional<Vocabulary::Cut> apply(whisper_full_params& params, whisper_context* context,
                                     const QString& vocabulary, QByteArray& storage)
{
    if (Vocabulary::terms(vocabulary).isEmpty())
        return std::nullopt;
    const Vocabulary::Cut made = cut(context, vocabulary);
    // initial_prompt is a bare pointer into storage, so the caller must keep storage alive and
    // unchanged until whisper.cpp has finished with params.
    storage = made.prompt.toUtf8();
    params.initial_prompt = storage.constData();
    params.carry_initial_prompt = true;
    return made;
}

}
