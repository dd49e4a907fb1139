#include "processing/JsonExportWriter.h"

#include "model/TranscribeSegment.h"
#include "processing/ExportSegmentText.h"
#include "processing/ExportTimeFormat.h"

#include <QStringList>

#include <algorithm>

QString JsonExportWriter::write(const ExportSource& source)
{
    QStringList objects;
    objects.reserve(source.segments.size());
    for (qsizetype i = 0; i < source.segments.size(); ++i)
        objects.append(jsonObjectText(jsonSegmentFields(i, *source.segments[i], source.options), "  "));
    return "[\n" + objects.join(",\n") + "\n]";
}

QList<JsonExportWriter::Field> JsonExportWriter::jsonSegmentFields(qsizetype index, const TranscribeSegment& segment,
                                                               const ExportOptions& options)
{
    QList<Field> fields{{"id", qint64(index + 1)}};
    switch (options.languageExportMode) {
    case LanguageExportMode::original:
        fields.append({"text", segment.text()});
        break;
    case LanguageExportMode::translated:
        fields.append({"text", ExportSegmentText::translation(segment)});
        break;
    case LanguageExportMode::both:
        fields.append({"text", segment.text()});
        fields.append({"translatedText", ExportSegmentText::translation(segment)});
        break;
    }
    if (options.showTimestamps) {
        fields.append({"start", ExportTimeFormat::format(segment.start(), false, options.showMilliseconds)});
        fields.append({"end", ExportTimeFormat::format(segment.end(), false, options.showMilliseconds)});
    }
    if (options.showSpeakers)
        fields.append({"speaker", ExportSegmentText::speakerName(segment)});
    return fields;
}

QString JsonExportWriter::jsonObjectText(const QList<Field>& fields, const QString& indent)
{
    QStringList lines;
    lines.reserve(fields.size());
    for (const auto& [key, value] : fields) {
        const QString written = std::holds_alternative<qint64>(value) ? QString::number(std::get<qint64>(value))
                                                                      : quoted(std::get<QString>(value));
        lines.append("    " + quoted(key) + ": " + written);
    }
    return indent + "{\n" + lines.join(",\n") + '\n' + indent + '}';
}

QString JsonExportWriter::quoted(const QString& text)
{
    const bool plain = std::none_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() < 0x20 || c == '"' || c == '\\';
    });
    if (plain)
        return '"' + text + '"';
    QString out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            if (c.unicode() < 0x20)
                out += QString::asprintf("\\u%04x", c.unicode());
            else
                out += c;
        }
    }
    out += '"';
    return out;
}
