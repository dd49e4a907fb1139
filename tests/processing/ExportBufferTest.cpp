#include "processing/ExportBuffer.h"

#include <QString>

#include <gtest/gtest.h>

namespace {

QLatin1StringView jsonLike(QChar c)
{
    switch (c.unicode()) {
    case '"': return QLatin1StringView("\\\"");
    case '\\': return QLatin1StringView("\\\\");
    case '\n': return QLatin1StringView("\\n");
    default: return c.unicode() < 0x20 ? QLatin1StringView("\\u00XX") : QLatin1StringView();
    }
}

// What the buffer must write: the text with every replaced character replaced, then UTF-8 as Qt makes it.
QByteArray expected(const QString& text)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QLatin1StringView replacement = jsonLike(text[i]);
        if (!replacement.isNull())
            bytes += QByteArray(replacement.data(), replacement.size());
        else if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            bytes += text.mid(i++, 2).toUtf8();
        else
            bytes += text.mid(i, 1).toUtf8();
    }
    return bytes;
}

// Every character kind at every place relative to the blocks the copy works in (eight characters, or
// sixteen bytes of UTF-8), and lone surrogates, which must come out as Qt's encoder writes them.
TEST(ExportBufferTest, EscapesAndUtf8MatchQtAtEveryPosition)
{
    const QString pieces[] = {
        QStringLiteral("\""), QStringLiteral("\\"), QStringLiteral("\n"), QString(QChar(0x01)), QStringLiteral("é"),
        QStringLiteral("€"), QStringLiteral("日本"), QString::fromUcs4(U"\U0001F600"), QString(QChar(0xD800)),
        QString(QChar(0xDC00)), QStringLiteral("\x7f"),
    };
    for (const QString& piece : pieces)
        for (int before = 0; before <= 33; ++before)
            for (int after : {0, 1, 9}) {
                const QString text = QString(before, u'a') + piece + QString(after, u'b') + piece;
                ExportBuffer out(4);
                out.appendEscaped<true, u'"', u'\\'>(text, jsonLike);
                EXPECT_EQ(out.take(), expected(text)) << before << " " << after << " " << piece.toStdString();

                ExportBuffer fromUtf8(4);
                fromUtf8.appendEscapedUtf8<true, '"', '\\'>(text.toUtf8(), jsonLike);
                EXPECT_EQ(fromUtf8.take(), expected(text)) << before << " " << after << " " << piece.toStdString();

                ExportBuffer plain(4);
                plain.append(text);
                EXPECT_EQ(plain.take(), text.toUtf8()) << before << " " << after;
            }
}

} // namespace
