#include "processing/JsonExportWriter.h"

#include "processing/ExportBuffer.h"

#include <array>
#include <cstdio>

namespace {

// Keys, times, numbers and the object's frame.
constexpr qsizetype objectBytes = 160;

// "\u0000" to "\u001f", for the control characters without a short escape.
const std::array<std::array<char, 7>, 32>& controlEscapes()
{
    static const std::array<std::array<char, 7>, 32> escapes = [] {
        std::array<std::array<char, 7>, 32> table{};
        for (int c = 0; c < 32; ++c)
            std::snprintf(table[c].data(), table[c].size(), "\\u%04x", c);
        return table;
    }();
    return escapes;
}

// Most characters lie above the reverse solidus, the highest that needs an escape.
QLatin1StringView jsonEscape(QChar c)
{
    if (c.unicode() > '\\')
        return {};
    switch (c.unicode()) {
    case '"': return QLatin1StringView("\\\"");
    case '\\': return QLatin1StringView("\\\\");
    case '\b': return QLatin1StringView("\\b");
    case '\f': return QLatin1StringView("\\f");
    case '\n': return QLatin1StringView("\\n");
    case '\r': return QLatin1StringView("\\r");
    case '\t': return QLatin1StringView("\\t");
    default:
        if (c.unicode() < 0x20)
            return QLatin1StringView(controlEscapes()[c.unicode()].data(), 6);
        return {};
    }
}

// A key with what comes before it (the line feed after the previous value and four spaces) and after
// it (": " and, for a string, its opening quote), written as one piece.
void appendStringValue(ExportBuffer& out, QLatin1StringView keyFrame, QByteArrayView utf8)
{
    out.append(keyFrame);
    JsonExportWriter::appendEscaped(out, utf8);
    out.append('"');
}

} // namespace

QByteArray JsonExportWriter::write(const ExportSource& source)
{
    ExportBuffer out(source.expectedBytes(objectBytes));
    out.append(QLatin1StringView("[\n"));
    const SegmentExportTable& table = source.rows();
    out.appendJoined(table.size(), QLatin1StringView(",\n"),
                     [&](qsizetype i) { appendObject(out, i, table.row(i), source); });
    out.append(QLatin1StringView("\n]"));
    return out.take();
}

// Keys in order: "id"; "text" (and "translatedText" under both languages); "start" and "end" with
// timestamps; "speaker" with speakers; then the fields added later, so readers of the first ones keep
// working: "startSeconds", "endSeconds" and "words" with timestamps, and "language" when known.
void JsonExportWriter::appendObject(ExportBuffer& out, qsizetype index, const SegmentExportTable::Row& row,
                                    const ExportSource& source)
{
    const ExportOptions& options = source.options;
    const SegmentExportTable& table = source.rows();
    out.append(QLatin1StringView("  {\n    \"id\": "));
    out.appendNumber(index + 1);
    appendStringValue(out, QLatin1StringView(",\n    \"text\": \""),
                      options.languageExportMode == LanguageExportMode::translated ? table.translation(row) : table.text(row));
    if (options.languageExportMode == LanguageExportMode::both)
        appendStringValue(out, QLatin1StringView(",\n    \"translatedText\": \""), table.translation(row));
    if (options.showTimestamps) {
        out.append(QLatin1StringView(",\n    \"start\": \""));
        out.appendTime(row.start, false, options.showMilliseconds);
        out.append(QLatin1StringView("\",\n    \"end\": \""));
        out.appendTime(row.end, false, options.showMilliseconds);
        out.append('"');
    }
    if (options.showSpeakers) {
        const ExportSpeakerNames::Name speaker = source.speakerNames.name(table, row);
        out.append(QLatin1StringView(",\n    \"speaker\": \""));
        if (speaker.plain)
            out.appendUtf8(speaker.utf8);
        else
            appendEscaped(out, speaker.utf8);
        out.append('"');
    }
    appendLaterFields(out, index, row, source);
    out.append(QLatin1StringView("\n  }"));
}

void JsonExportWriter::appendLaterFields(ExportBuffer& out, qsizetype index, const SegmentExportTable::Row& row,
                                         const ExportSource& source)
{
    if (source.options.showTimestamps) {
        out.append(QLatin1StringView(",\n    \"startSeconds\": "));
        appendSeconds(out, row.start);
        out.append(QLatin1StringView(",\n    \"endSeconds\": "));
        appendSeconds(out, row.end);
        if (source.words && size_t(index) < source.words->size() && !(*source.words)[size_t(index)].empty())
            appendWords(out, (*source.words)[size_t(index)]);
    }
    if (!source.language.isEmpty())
        appendStringValue(out, QLatin1StringView(",\n    \"language\": \""), source.language.toUtf8());
}

// One word an entry: {"word": "…", "start": 1.2, "end": 1.5, "probability": 0.93}.
void JsonExportWriter::appendWords(ExportBuffer& out, const std::vector<ExportSource::Word>& words)
{
    out.append(QLatin1StringView(",\n    \"words\": [\n"));
    out.appendJoined(qsizetype(words.size()), QLatin1StringView(",\n"), [&](qsizetype i) {
        const ExportSource::Word& word = words[size_t(i)];
        appendStringValue(out, QLatin1StringView("      {\"word\": \""), word.utf8);
        out.append(QLatin1StringView(", \"start\": "));
        appendSeconds(out, word.start);
        out.append(QLatin1StringView(", \"end\": "));
        appendSeconds(out, word.end);
        out.append(QLatin1StringView(", \"probability\": "));
        out.append(QLatin1StringView(QByteArray::number(double(word.probability), 'f', 4)));
        out.append('}');
    });
    out.append(QLatin1StringView("\n    ]"));
}

// Seconds to the millisecond, as a JSON number.
void JsonExportWriter::appendSeconds(ExportBuffer& out, float seconds)
{
    out.append(QLatin1StringView(QByteArray::number(double(seconds), 'f', 3)));
}

void JsonExportWriter::appendEscaped(ExportBuffer& out, QByteArrayView utf8)
{
    out.appendEscapedUtf8<true, '"', '\\'>(utf8, [](QChar c) { return jsonEscape(c); });
}
