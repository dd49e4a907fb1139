#pragma once

#include <QByteArray>
#include <QStringList>

// Cuts a child process's output into whole lines before decoding them, so a character or a word split
// across two reads arrives intact. A line ends at "\n" or at "\r" (progress redraws end in "\r").
// Empty lines and lines that are not valid UTF-8 are dropped.
class OutputLineReader {
public:
    // The lines completed by bytes.
    QStringList take(const QByteArray& bytes);
    // The text after the last line end, once the output has closed.
    QStringList finish();

private:
    static void decodeInto(QStringList& lines, const QByteArray& line);

    QByteArray m_pending;
};
