#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// What the bridge reads from whisper.cpp after (or while) it decodes: segments and their tokens as raw bytes.
// Times are in whisper.cpp's hundredths of a second.
class WhisperCppTokenSource {
public:
    struct TokenData {
        int64_t t0 = 0;
        int64_t t1 = 0;
        float p = 0;
    };

    virtual ~WhisperCppTokenSource() = default;

    virtual int segmentCount() const = 0;
    virtual int64_t segmentT0(int segment) const = 0;
    virtual int64_t segmentT1(int segment) const = 0;
    // Null when whisper.cpp gives no text.
    virtual QByteArray segmentText(int segment) const = 0;
    virtual int tokenCount(int segment) const = 0;
    // Null when whisper.cpp gives no text.
    virtual QByteArray tokenText(int segment, int token) const = 0;
    virtual TokenData tokenData(int segment, int token) const = 0;
    // The detected or requested language code, nothing when whisper.cpp has none.
    virtual std::optional<QString> language() const = 0;
};
