#pragma once

#include <QString>

// One recognised utterance: its words and where it lies in the audio, in seconds from the start.
struct PocketSphinxUtterance {
    QString text;
    double start = 0;
    double end = 0;
};
