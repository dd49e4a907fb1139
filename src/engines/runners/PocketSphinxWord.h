#pragma once

#include <QString>

// One recognised word with its times in seconds from the start of the audio. Like every engine's words,
// its text carries the space before it (" morning"), so a phrase's text is its words run together.
struct PocketSphinxWord {
    QString word;
    double start = 0;
    double end = 0;
    float probability = 0;
};
