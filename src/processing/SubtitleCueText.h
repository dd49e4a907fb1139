#pragma once

#include <QByteArrayView>
#include <QStringView>

class ExportBuffer;

// The text of one cue, made safe for its format's readers: they see exactly one cue with this text.
// Line ends become line feeds and blank lines go (a blank line ends a cue); in SRT an arrow is shortened
// so that no line reads as a timing line; in WebVTT "&", "<" and ">" become character references.
class SubtitleCueText {
public:
    enum class Format { srt, vtt };

    SubtitleCueText(ExportBuffer& out, Format format) : m_out(out), m_format(format) {}
    // Appends the text's lines that are not blank, each after a line feed but the cue text's first.
    void append(QStringView text);
    // The same for UTF-8 text (as QString::toUtf8 writes it), which is copied when it needs no change.
    void appendUtf8(QByteArrayView utf8);
    // Whether UTF-8 text holds nothing a cue would show.
    static bool isBlankUtf8(QByteArrayView utf8);

private:
    void appendLine(QStringView line);
    void appendPlainLine(QStringView line);
    // The line feed before every line but the first.
    void startLine();
    void appendSrtLine(QStringView line);

    ExportBuffer& m_out;
    Format m_format;
    bool m_hasLine = false;
};
