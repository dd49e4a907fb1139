#pragma once

#include <QString>

#include <optional>

// whisper.cpp writes its special tokens into texts as markers such as "[_BEG_]" and "[_TT_150]".
namespace WhisperCppSpecialTokens {

// Removes the markers, halves double spaces once and trims spaces and tabs (line breaks stay).
std::optional<QString> cleanSpecialTokensFromText(const std::optional<QString>& text);

// Whether a token's text is a marker rather than speech, so it makes no word.
bool isMarkerToken(const QString& tokenText);

}
