#pragma once

#include "processing/SubtitleReflowVM.h"

#include <QList>

#include <functional>

// Cuts a word stream into subtitle lines. A word whose last character is one of . ! ? , ; : … ， 。 ！ ？ ；
// ends a phrase; a phrase under half the bound takes in the next one when both fit; a phrase over the
// bound is split greedily. In cues mode the words are packed greedily instead, phrases not regarded. Pure: it
// only reads its input.
class SubtitlePhraseBuilder {
public:
    using WordData = SubtitleReflowVM::WordData;
    using ReflowMode = SubtitleReflowVM::ReflowMode;
    using Line = QList<WordData>;
    // Called with the fraction of phrases handled, every 5 phrases and at the end.
    using Progress = std::function<void(double)>;

    static QList<Line> reflowPhrases(const QList<WordData>& words, ReflowMode mode, int maxCPL, int maxWPL,
                             const Progress& progress);
    // Words per line: the number of words; characters per line: the non-blank characters of all words.
    static int phraseLength(const QList<WordData>& words, ReflowMode mode);
    static int wordLength(const WordData& word, ReflowMode mode);
    static bool closesPhrase(const QString& word);

private:
    static QList<Line> phrases(const QList<WordData>& words);
    static void split(const Line& phrase, ReflowMode mode, int bound, QList<Line>& lines);
    // Each cue takes words while its text, trimmed and with its spaces, stays within bound characters.
    static QList<Line> fillCues(const QList<WordData>& words, int bound);
};
