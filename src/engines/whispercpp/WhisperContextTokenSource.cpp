/*
 * Forwards each query to whisper.cpp's from_state functions, so results come from the given state
 * and not from the context's built-in one. Nothing is cached: calling during a decode shows the
 * segments produced so far.
 */
#include "engines/whispercpp/WhisperContextTokenSource.h"

#include <whisper.h>

namespace {

QByteArray bytesOf(const char* text)
{
    // A null text becomes an empty array.
    return text ? QByteArray(text) : QByteArray();
}

}

int WhisperContextTokenSource::segmentCount() const
{
    return whisper_full_n_segments_from_state(m_state);
}

int64_t WhisperContextTokenSource::segmentT0(int segment) const
{
    // In whisper.cpp's units of 10 ms: 150 means 1.5 s.
    return whisper_full_get_segment_t0_from_state(m_state, segment);
}

int64_t WhisperContextTokenSource::segmentT1(int segment) const
{
    return whisper_full_get_segment_t1_from_state(m_state, segment);
}

QByteArray WhisperContextTokenSource::segmentText(int segment) const
{
    return bytesOf(whisper_full_get_segment_text_from_state(m_state, segment));
}

int WhisperContextTokenSource::tokenCount(int segment) const
{
    return whisper_full_n_tokens_from_state(m_state, segment);
}

QByteArray WhisperContextTokenSource::tokenText(int segment, int token) const
{
    // Stays raw bytes because one token may hold just part of a UTF-8 character.
    return bytesOf(whisper_full_get_token_text_from_state(m_context, m_state, segment, token));
}

WhisperCppTokenSource::TokenData WhisperContextTokenSource::tokenData(int segment, int token) const
{
    const whisper_token_data data = whisper_full_get_token_data_from_state(m_state, segment, token);
    return TokenData{data.t0, data.t1, data.p};
}

std::optional<QString> WhisperContextTokenSource::language() const
{
    const int id = whisper_full_lang_id_from_state(m_state);
    // A negative id means no language is known.
    if (id < 0)
        return std::nullopt;
    const char* code = whisper_lang_str(id);
    return code ? std::optional<QString>(QString::fromUtf8(code)) : std::nullopt;
}
