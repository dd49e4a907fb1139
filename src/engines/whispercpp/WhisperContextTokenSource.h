/*
 * Declares the adapter through which code written against WhisperCppTokenSource reads a
 * whisper.cpp state. It frees neither pointer, so both must outlive it.
 */
#pragma once

#include "engines/whispercpp/WhisperCppTokenSource.h"

struct whisper_context;
struct whisper_state;

// The segments and tokens of a whisper.cpp state's last (or running) transcription.
class WhisperContextTokenSource final : public WhisperCppTokenSource {
public:
    WhisperContextTokenSource(whisper_context* context, whisper_state* state) : m_context(context), m_state(state) {}

    int segmentCount() const override;
    int64_t segmentT0(int segment) const override;
    int64_t segmentT1(int segment) const override;
    QByteArray segmentText(int segment) const override;
    int tokenCount(int segment) const override;
    QByteArray tokenText(int segment, int token) const override;
    TokenData tokenData(int segment, int token) const override;
    std::optional<QString> language() const override;

private:
    // Needed just for token text; the other queries go through m_state.
    whisper_context* m_context;
    whisper_state* m_state;
};
