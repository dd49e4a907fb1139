#pragma once

#include "processing/AsciiScan.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QLatin1StringView>
#include <QStringView>

#include <cstring>

// An export's UTF-8 text, built in one buffer reserved up front: text is converted straight into it,
// with no intermediate strings and no conversion of the whole at the end. The bytes are those of
// QString::toUtf8.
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
        appendEscaped(text, [](QChar) { return QLatin1StringView(); });
    }
    // Text that is UTF-8 already, copied as it is.
    void appendUtf8(QByteArrayView utf8)
    {
        makeRoom(utf8.size());
        std::memcpy(m_end, utf8.data(), utf8.size());
        m_end += utf8.size();
    }
    // The text with each character for which escape gives a replacement written as that replacement.
    // Escape is asked only about Specials (and, with Controls, the characters below U+0020): the rest
    // is copied as it is, ASCII eight characters at a time, other text through the UTF-8 encoder.
    template <bool Controls = false, char16_t... Specials, typename Escape>
    void appendEscaped(QStringView text, Escape escape);
    // The same for UTF-8 text: the runs between the bytes escape is asked about are copied whole.
    template <bool Controls = false, char... Specials, typename Escape>
    void appendEscapedUtf8(QByteArrayView utf8, Escape escape);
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
    // Copies the ASCII characters that need no escape from p on; returns where the first other one is.
    template <bool Controls, char16_t... Specials>
    const char16_t* copyPlain(const char16_t* p, const char16_t* end);
    // A character of the basic plane above ASCII, not a surrogate: two or three bytes.
    void appendBmp(char16_t c)
    {
        makeRoom(3);
        if (c < 0x800) {
            *m_end++ = static_cast<char>(0xC0 | (c >> 6));
        } else {
            *m_end++ = static_cast<char>(0xE0 | (c >> 12));
            *m_end++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        *m_end++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    // As QString::toUtf8 writes it, lone surrogates included.
    void appendEncoded(QStringView text)
    {
        const QByteArray bytes = text.toUtf8();
        makeRoom(bytes.size());
        std::memcpy(m_end, bytes.constData(), bytes.size());
        m_end += bytes.size();
    }

    void appendReplacement(QLatin1StringView replacement, char c)
    {
        if (replacement.isNull())
            append(c);
        else
            append(replacement);
    }

    // Sized to its capacity; the text runs to m_end.
    QByteArray m_bytes;
    char* m_end = nullptr;
    char* m_limit = nullptr;
};

template <bool Controls, char16_t... Specials, typename Escape>
void ExportBuffer::appendEscaped(QStringView text, Escape escape)
{
    const char16_t* p = text.utf16();
    const char16_t* const end = p + text.size();
    while ((p = copyPlain<Controls, Specials...>(p, end)) != end) {
        if (*p >= 0x80 && !QChar::isSurrogate(*p)) {
            appendBmp(*p++);
            continue;
        }
        if (*p >= 0x80) {
            // Surrogates are encoded with the run of other characters they stand in, so no pair is split.
            const char16_t* run = p;
            while (run != end && *run >= 0x80)
                ++run;
            appendEncoded(QStringView(p, run));
            p = run;
            continue;
        }
        appendReplacement(escape(QChar(*p)), static_cast<char>(*p));
        ++p;
    }
}

template <bool Controls, char... Specials, typename Escape>
void ExportBuffer::appendEscapedUtf8(QByteArrayView utf8, Escape escape)
{
    const char* const start = utf8.data();
    const char* const end = start + utf8.size();
    for (const char* p = start;;) {
        const char* special = AsciiScan::findSpecialByte<Controls, Specials...>(start, p, end);
        appendUtf8(QByteArrayView(p, special));
        if (special == end)
            return;
        appendReplacement(escape(QChar(static_cast<uchar>(*special))), *special);
        p = special + 1;
    }
}

template <bool Controls, char16_t... Specials>
const char16_t* ExportBuffer::copyPlain(const char16_t* p, const char16_t* end)
{
    makeRoom(end - p);
    char* out = m_end;
#if defined(__SSE2__)
    while (end - p >= 8) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask = AsciiScan::plainMask<Controls, Specials...>(chars);
        // All eight are stored; only the plain ones before the first other character count.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(chars, chars));
        if (mask != 0xFFFF) {
            const int count = __builtin_ctz(~mask) / 2;
            m_end = out + count;
            return p + count;
        }
        out += 8;
        p += 8;
    }
#endif
    while (p != end && AsciiScan::isPlain<Controls, Specials...>(*p))
        *out++ = static_cast<char>(*p++);
    m_end = out;
    return p;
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
