#include "engines/whispercpp/WhisperContextTokenSource.h"

#include <whisper.h>

namespace {

QByteArray bytesOf(const char* text)
{
    return text ? QByteArray(text) : QByteArray();
}

}

int WhisperContextTokenSource::segmentCount() const
{
    return whisper_full_n_segments(m_context);
}

int64_t WhisperContextTokenSource::segmentT0(int segment) const
{
    return whisper_full_get_segment_t0(m_context, segment);
}

int64_t WhisperContextTokenSource::segmentT1(int segment) const
{
    return whisper_full_get_segment_t1(m_context, segment);
}

QByteArray WhisperContextTokenSource::segmentText(int segment) const
{
    return bytesOf(whisper_full_get_segment_text(m_context, segment));
}

int WhisperContextTokenSource::tokenCount(int segment) const
{
    return whisper_full_n_tokens(m_context, segment);
}

QByteArray WhisperContextTokenSource::tokenText(int segment, int token) const
{
    return bytesOf(whisper_full_get_token_text(m_context, segment, token));
}

WhisperCppTokenSource::TokenData WhisperContextTokenSource::tokenData(int segment, int token) const
{
    const whisper_token_data data = whisper_full_get_token_data(m_context, segment, token);
    return TokenData{data.t0, data.t1, data.p};
}

std::optional<QString> WhisperContextTokenSource::language() const
{
    const int id = whisper_full_lang_id(m_context);
    if (id < 0)
        return std::nullopt;
    const char* code = whisper_lang_str(id);
    return code ? std::optional<QString>(QString::fromUtf8(code)) : std::nullopt;
}
