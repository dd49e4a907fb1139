#pragma once

#include <QList>
#include <QString>

#include <optional>

// One cue as the subtitle rules see a segment: its times, text, speaker and timed words. Times are seconds.
struct SubtitleCue {
    struct Word {
        // Keeps the space in front of it, as the store does.
        QString text;
        double start = 0;
        double end = 0;
        float probability = 0;
        bool operator==(const Word&) const = default;
    };

    double start = 0;
    double end = 0;
    QString text;
    // The caller's own key for the speaker; cues merge only when it is equal. -1 is no speaker.
    int speaker = -1;
    QList<Word> words;
    // Carried along: a split leaves the translation on the first piece and the star on every piece, a merge
    // joins them.
    std::optional<QString> translation;
    bool favorite = false;
    // The caller's key for the segment the cue was read from: a split leaves it on the first piece, a merge
    // keeps the first cue's. -1 is a new cue.
    int source = -1;

    double duration() const { return end - start; }
    bool operator==(const SubtitleCue&) const = default;
};
