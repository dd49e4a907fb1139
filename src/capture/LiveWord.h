#pragma once

#include <QString>

#include <vector>

// One word of live text: its text with the space before it, and where it lies in the recording, in seconds.
struct LiveWord {
    QString text;
    double start = 0;
    double end = 0;
};

// Adds a recognised piece of text: one that starts with a space starts a word, any other joins the word
// before. Blank pieces are left out.
void appendLivePiece(std::vector<LiveWord>& words, const QString& text, double start, double end);

// What a live recogniser says after some audio: the words it will not change any more (appended to
// those it committed before) and its present guess at the words after them.
struct LiveUpdate {
    std::vector<LiveWord> committed;
    std::vector<LiveWord> tentative;
};
