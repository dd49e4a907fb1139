/*
 * Holds one word with its time bounds and probability.
 */
#pragma once

#include <QString>

struct WhisperCppAsyncWord {
    QString word;
    double start = 0;
    double end = 0;
    double probability = 0;
};
