#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// A segment's text and translation as UTF-8 (the bytes QString::toUtf8 writes), side by side in one
// buffer. Kept up to date by the segment, so the export table copies it instead of converting the
// texts again whenever it is rebuilt.
class SegmentTextUtf8 {
public:
    SegmentTextUtf8() = default;
    SegmentTextUtf8(const QString& text, const std::optional<QString>& translation);

    QByteArrayView text() const { return QByteArrayView(m_bytes).first(m_textSize); }
    // Empty when there is no translation.
    QByteArrayView translation() const { return QByteArrayView(m_bytes).sliced(m_textSize); }
    // Where the bytes start, for asking the memory ahead of time.
    const char* data() const { return m_bytes.constData(); }

private:
    QByteArray m_bytes;
    qsizetype m_textSize = 0;
};
