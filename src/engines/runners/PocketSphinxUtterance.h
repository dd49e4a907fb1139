#pragma once

#include "engines/runners/PocketSphinxWord.h"

#include <QString>

#include <vector>

// One recognised phrase: its text, its words and where it lies in the audio, in seconds from the start.
struct PocketSphinxUtterance {
    QString text;
    double start = 0;
    double end = 0;
    std::vector<PocketSphinxWord> words;
};
