#pragma once

#include <QString>

#include <optional>

// One token of whisper.cpp output as a word: its raw text (usually with a leading space) and times in seconds.
struct WhisperCppWord {
    std::optional<QString> word;
    double start = 0;
    double end = 0;
    double probability = 0;
};
