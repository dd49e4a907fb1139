#pragma once

#include <QString>

// The text of one cue, made safe for its format's readers: they see exactly one cue with this text.
// Line ends become line feeds and blank lines go (a blank line ends a cue); in SRT an arrow is shortened
// so that no line reads as a timing line; in WebVTT "&", "<" and ">" become character references.
class SubtitleCueText {
public:
    static QString srt(const QString& text);
    static QString vtt(const QString& text);
};
