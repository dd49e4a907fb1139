#include "pipeline/FFmpegListing.h"

#include <QRegularExpression>
#include <QStringList>

namespace {

const QString outputMarker = "Output #";
const QString mappingMarker = "Stream mapping:";

std::optional<double> strictNumber(const QString& text)
{
    static const QRegularExpression number(R"(^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$)");
    if (!number.match(text).hasMatch())
        return std::nullopt;
    return text.toDouble();
}

QString inputSection(const QString& text)
{
    qsizetype end = text.size();
    for (const QString& marker : {outputMarker, mappingMarker}) {
        const qsizetype at = text.indexOf(marker);
        if (at >= 0)
            end = std::min(end, at);
    }
    return text.left(end);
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
    return text.contains(outputMarker) || text.contains(mappingMarker);
}

double FFmpegListing::duration(const QString& text)
{
    static const QRegularExpression lineBreak("[\r\n]");
    for (const QString& line : text.split(lineBreak)) {
        const double value = parseDuration(line).value_or(0);
        if (value > 0)
            return value;
    }
    return 0;
}

int FFmpegListing::countAudioTracks(const QString& text)
{
    int count = 0;
    for (const QString& line : inputSection(text).split('\n'))
        if (line.contains("Stream #0:") && line.contains("Audio:"))
            ++count;
    return std::max(count, 1);
}
