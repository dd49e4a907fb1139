/*
 * Sizes, grows, trims and hands over the byte array that the header's appenders fill through raw
 * pointers. The text ends at m_end and the room at m_limit, so both must be set anew after each
 * resize.
 */
#include "processing/ExportBuffer.h"

#include "processing/ExportTimeFormat.h"

#include <QChar>
#include <QString>

#include <algorithm>

ExportBuffer::ExportBuffer(qsizetype expectedBytes)
{
    m_bytes.resize(std::max<qsizetype>(expectedBytes, 64));
    m_end = m_bytes.data();
    m_limit = m_end + m_bytes.size();
}

void ExportBuffer::grow(qsizetype bytes)
{
    const qsizetype used = size();
    // Doubling keeps repeated appends cheap, and the second operand covers one large append: with
    // 64 bytes, 60 of them used, and 100 more asked for, the new size is 160.
    m_bytes.resize(std::max(2 * m_bytes.size(), used + bytes));
    m_end = m_bytes.data() + used;
    m_limit = m_bytes.data() + m_bytes.size();
}

QByteArray ExportBuffer::take()
{
    m_bytes.resize(size());
    m_end = m_limit = nullptr;
    return std::move(m_bytes);
}

void ExportBuffer::appendNumber(qint64 value)
{
    makeRoom(24);
    m_end = ExportTimeFormat::writeNumber(m_end, value, 1);
}

void ExportBuffer::appendTime(float seconds, bool forceHours, bool withMilliseconds, char millisecondsSeparator)
{
    makeRoom(ExportTimeFormat::maxLength);
    m_end = ExportTimeFormat::write(m_end, seconds, forceHours, withMilliseconds, millisecondsSeparator);
}

void ExportBuffer::trimTrailingSpace()
{
    char* const begin = m_bytes.data();
    while (m_end > begin) {
        char* start = m_end - 1;
        // Steps back over UTF-8 continuation bytes, so a space of several bytes such as U+00A0 is
        // tested and dropped whole.
        while (start > begin && (static_cast<uchar>(*start) & 0xC0) == 0x80)
            --start;
        const QString last = QString::fromUtf8(start, m_end - start);
        if (last.isEmpty() || !last.front().isSpace())
            return;
        m_end = start;
    }
}
