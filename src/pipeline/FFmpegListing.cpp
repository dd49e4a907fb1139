/*
 * Extracts numbers from ffmpeg's text with patterns anchored to line starts. Duration and track
 * count are looked up only in the part before the stream mapping or output description, while
 * parseTimestamp works on whatever text it is given.
 */
#include "pipeline/FFmpegListing.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

// ffmpeg starts these at the beginning of a line; the input's metadata lines are indented.
const QRegularExpression afterInput(R"(^(Output #\d|Stream mapping:))", QRegularExpression::MultilineOption);
// Matches lines such as "  Stream #0:1(eng): Audio: aac"; the \S* allows for a language or id
// after the stream number.
const QRegularExpression audioStream(R"(^\s+Stream #0:\d+\S*: Audio:)", QRegularExpression::MultilineOption);
const QRegularExpression durationLine(R"(^\s+Duration: .*$)", QRegularExpression::MultilineOption);

std::optional<double> strictNumber(const QString& text)
{
    static const QRegularExpression number(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)");
    if (!number.match(text).hasMatch())
        return std::nullopt;
    return text.toDouble();
}

// The output's streams are listed in the same form as the input's, so without this cut they would
// be counted too.
QString inputSection(const QString& text)
{
    const QRegularExpressionMatch end = afterInput.match(text);
    return end.hasMatch() ? text.left(end.capturedStart()) : text;
}

} // namespace

std::optional<double> FFmpegListing::parseTimestamp(const QString& text, const QString& key)
{
    const qsizetype at = text.indexOf(key);
    if (at < 0)
        return std::nullopt;
    const QStringList pieces = text.mid(at + key.size(), 11).split(':', Qt::SkipEmptyParts);
    if (pieces.size() != 3)
        return std::nullopt;
    double seconds = 0;
    for (const QString& piece : pieces) {
        const auto value = strictNumber(piece);
        if (!value)
            return std::nullopt;
        // Each step moves the sum up one unit: "00:01:30.50" goes 0, 1, then 1 * 60 + 30.5 = 90.5.
        // "N/A" does not split into three pieces and gives no value.
        seconds = seconds * 60 + *value;
    }
    return seconds;
}

std::optional<double> FFmpegListing::parseDuration(const QString& text)
{
    return parseTimestamp(text, "Duration: ");
}

bool FFmpegListing::isInputListed(const QString& text)
{
    return afterInput.match(text).hasMatch();
}

double FFmpegListing::duration(const QString& text)
{
    for (auto lines = durationLine.globalMatch(inputSection(text)); lines.hasNext();) {
        // An unreadable duration counts as 0, so the search goes on to the next line.
        const double value = parseDuration(lines.next().captured()).value_or(0);
        if (value > 0)
            return value;
    }
    return 0;
}

int FFmpegListing::countAudioTracks(const QString& text)
{
    int count = 0;
    for (auto streams = audioStream.globalMatch(inputSection(text)); streams.hasNext(); streams.next())
        ++count;
    // At least 1 lets FFmpegConversion keep 0 for "not listed yet" and try a plain run when no
    // audio line was recognised.
    return std::max(count, 1);
}
