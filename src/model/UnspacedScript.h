#pragma once

#include <QString>

// Scripts written without spaces between words (Chinese, Japanese, Thai and their neighbours): the word
// index cannot split them, so their text is found by substring.
namespace UnspacedScript {

bool contains(const QString& text);
// An SQLite GLOB pattern that matches text holding at least one such character.
QString globPattern();

} // namespace UnspacedScript
