/*
 * Answers each query straight from the public lists that a test fills in. Indexes go to the lists
 * unchecked, so they must stay below segmentCount() and tokenCount().
 */
#pragma once

#include "engines/whispercpp/WhisperCppTokenSource.h"

#include <QList>

// whisper.cpp output written out by hand: segments of tokens with their raw bytes and times (hundredths).
class ScriptedTokenSource final : public WhisperCppTokenSource {
public:
    struct Token {
        // Bytes rather than a QString, because one token may hold only part of a UTF-8 character:
        // 你 takes three bytes.
        QByteArray text;
        int64_t t0 = 0;
        int64_t t1 = 0;
        float p = 0.9f;
    };
    struct Segment {
        // Set apart from the tokens; nothing here joins their text or checks that the two agree.
        QByteArray text;
        int64_t t0 = 0;
        int64_t t1 = 0;
        QList<Token> tokens;
    };

    QList<Segment> segments;
    std::optional<QString> languageCode;

    int segmentCount() const override { return int(segments.size()); }
    int64_t segmentT0(int s) const override { return segments[s].t0; }
    int64_t segmentT1(int s) const override { return segments[s].t1; }
    QByteArray segmentText(int s) const override { return segments[s].text; }
    int tokenCount(int s) const override { return int(segments[s].tokens.size()); }
    QByteArray tokenText(int s, int t) const override { return segments[s].tokens[t].text; }
    TokenData tokenData(int s, int t) const override
    {
        const Token& token = segments[s].tokens[t];
        return TokenData{token.t0, token.t1, token.p};
    }
    std::optional<QString> language() const override { return languageCode; }
};
