/*
 * Joins both texts in one buffer, noting the text's byte length before the translation follows it.
 */
#include "model/SegmentTextUtf8.h"

SegmentTextUtf8::SegmentTextUtf8(const QString& text, const std::optional<QString>& translation)
    : m_bytes(text.toUtf8())
{
    m_textSize = m_bytes.size();
    if (translation)
        m_bytes += translation->toUtf8();
}
