#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QStringEncoder>
#include <QStringView>

#include <cstring>

// An export's UTF-8 text, built in one buffer reserved up front: text is converted straight into it,
// with no intermediate strings and no conversion of the whole at the end.
class ExportBuffer {
public:
    explicit ExportBuffer(qsizetype expectedBytes);

    void append(char c)
    {
        makeRoom(1);
        *m_end++ = c;
    }
    void append(QLatin1StringView ascii)
    {
        makeRoom(ascii.size());
        std::memcpy(m_end, ascii.data(), ascii.size());
        m_end += ascii.size();
    }
    void append(QStringView text)
    {
        makeRoom(m_encoder.requiredSpace(text.size()));
        m_end = m_encoder.appendToBuffer(m_end, text);
    }
    // The text with each character for which escape gives a replacement written as that replacement.
    template <typename Escape>
    void appendEscaped(QStringView text, Escape escape);
    // each(i) for every i below count, with the separator between them.
    template <typename Each>
    void appendJoined(qsizetype count, QLatin1StringView separator, Each each);
    void appendNumber(qint64 value);
    // A time as ExportTimeFormat writes it, with the given character before the milliseconds.
    void appendTime(float seconds, bool forceHours, bool withMilliseconds, char millisecondsSeparator = ',');
    // Drops white space (as QString::trimmed sees it) from the end.
    void trimTrailingSpace();

    qsizetype size() const { return m_end - m_bytes.constData(); }
    QByteArray take();

private:
    void makeRoom(qsizetype bytes)
    {
        if (m_limit - m_end < bytes)
            grow(bytes);
    }
    void grow(qsizetype bytes);

    // Sized to its capacity; the text runs to m_end.
    QByteArray m_bytes;
    char* m_end = nullptr;
    char* m_limit = nullptr;
    QStringEncoder m_encoder{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
};

template <typename Escape>
void ExportBuffer::appendEscaped(QStringView text, Escape escape)
{
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QLatin1StringView replacement = escape(text[i]);
        if (replacement.isNull())
            continue;
        append(text.sliced(plainFrom, i - plainFrom));
        append(replacement);
        plainFrom = i + 1;
    }
    append(text.sliced(plainFrom));
}

template <typename Each>
void ExportBuffer::appendJoined(qsizetype count, QLatin1StringView separator, Each each)
{
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            append(separator);
        each(i);
    }
}
