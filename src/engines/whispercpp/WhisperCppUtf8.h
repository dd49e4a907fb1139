#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// whisper.cpp hands out raw token bytes; a multi-byte character can be split over two tokens.
namespace WhisperCppUtf8 {

// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool isValid(QByteArrayView bytes);

// Number of trailing bytes that begin a character whose remaining bytes have not arrived yet (0 to 3).
qsizetype incompleteTailLength(QByteArrayView bytes);

// The text of well-formed bytes; nothing for malformed ones.
std::optional<QString> decode(QByteArrayView bytes);

}
