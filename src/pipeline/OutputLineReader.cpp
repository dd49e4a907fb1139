/*
 * Gathers raw bytes and decodes complete lines only; take is called for each read, then finish
 * once. The unfinished rest waits in m_pending between calls.
 */
#include "pipeline/OutputLineReader.h"

#include <QStringDecoder>

QStringList OutputLineReader::take(const QByteArray& bytes)
{
    m_pending += bytes;
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        // "ab\r\ncd" yields "ab", an empty piece that is dropped, and "cd" kept back. Neither byte
        // can occur inside a multi-byte UTF-8 character.
        if (m_pending[i] != '\n' && m_pending[i] != '\r')
            continue;
        decodeInto(lines, m_pending.sliced(start, i - start));
        start = i + 1;
    }
    m_pending.remove(0, start);
    return lines;
}

QStringList OutputLineReader::finish()
{
    QStringList lines;
    decodeInto(lines, m_pending);
    m_pending.clear();
    return lines;
}

void OutputLineReader::decodeInto(QStringList& lines, const QByteArray& line)
{
    if (line.isEmpty())
        return;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(line);
    if (!utf8.hasError())
        lines.append(text);
}
