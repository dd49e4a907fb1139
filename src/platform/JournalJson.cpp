/*
 * Decodes a journal entry into display lines: the message field becomes one text, which is then
 * split, trimmed and stamped line by line.
 */
#include "platform/JournalJson.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace JournalJson {
namespace {

QString bytesText(const QJsonArray& bytes)
{
    QByteArray raw;
    raw.reserve(bytes.size());
    for (const QJsonValue& byte : bytes) {
        // The default of -1 makes an element that is no whole number fail the range check. One bad
        // element empties the whole text; [72, 105] gives "Hi".
        const int value = byte.toInt(-1);
        if (value < 0 || value > 255)
            return {};
        raw.append(char(value));
    }
    return QString::fromUtf8(raw);
}

// A repeated field is an array of its values, each a string or an array of bytes.
QString valueText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (!value.isArray())
        return {};
    const QJsonArray array = value.toArray();
    // The first element decides the form: a number means one value given as bytes, anything else a
    // list of values.
    if (array.isEmpty() || array.first().isDouble())
        return bytesText(array);
    QStringList values;
    for (const QJsonValue& each : array)
        values.append(each.isArray() ? bytesText(each.toArray()) : each.toString());
    // Joined by line breaks, so messageLines splits repeated values into lines of their own.
    return values.join(QLatin1Char('\n'));
}

QString stamp(const QJsonObject& entry, const QTimeZone& zone)
{
    bool ok = false;
    // The field is a string of microseconds: "1768471200000000" becomes 1768471200000 ms,
    // "2026-01-15 10:00:00 " in UTC. Without a readable number the lines are kept but get no
    // prefix.
    const qint64 microseconds = entry.value(QLatin1String("__REALTIME_TIMESTAMP")).toString().toLongLong(&ok);
    if (!ok)
        return {};
    return QDateTime::fromMSecsSinceEpoch(microseconds / 1000, zone).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss "));
}

} // namespace

QStringList messageLines(const QByteArray& jsonLine, const QTimeZone& zone)
{
    const QJsonDocument document = QJsonDocument::fromJson(jsonLine);
    if (!document.isObject())
        return {};
    const QJsonObject entry = document.object();
    const QString message = valueText(entry.value(QLatin1String("MESSAGE")));
    const QString prefix = stamp(entry, zone);
    QStringList lines;
    for (QStringView line : QStringView(message).split(QLatin1Char('\n'))) {
        // Cut before the empty test, so a line holding only a carriage return is dropped too:
        // "a\r\n\r\nb" gives "a" and "b".
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.isEmpty())
            lines.append(prefix + line.toString());
    }
    return lines;
}

} // namespace JournalJson
