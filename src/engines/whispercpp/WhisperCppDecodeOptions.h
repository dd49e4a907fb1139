#pragma once

#include <QString>

#include <optional>

// What a caller chooses for one transcription; everything else about decoding is fixed.
struct WhisperCppDecodeOptions {
    std::optional<QString> language; // nothing or "auto": detect
    float temperature = 0.0f;
    QString decodingStrategy;        // "beam", or anything else for greedy
    int beamSize = 5;
    bool translate = false;          // into English, instead of transcribing
    QString vocabulary;              // names and terms, one a line, to join the prompt
};
