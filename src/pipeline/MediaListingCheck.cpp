/*
 * Searches ffmpeg's printed description for stream lines and a length, and turns them into a
 * sentence for the user, or into nothing when there is no complaint.
 */
#include "pipeline/MediaListingCheck.h"

#include "pipeline/FFmpegListing.h"

#include <QRegularExpression>

#include <algorithm>

std::optional<QString> MediaListingCheck::failureReason(const QString& listing)
{
    // Takes "Audio" from "Stream #0:1(und): Audio: aac"; the \S* covers a language or id stuck to
    // the stream number.
    static const QRegularExpression stream(QStringLiteral("Stream #\\d+:\\d+\\S*: (\\w+):"));
    bool anyStream = false;
    for (const QRegularExpressionMatch& match : stream.globalMatch(listing)) {
        anyStream = true;
        if (match.captured(1) == QLatin1String("Audio"))
            return std::nullopt;
    }
    if (!anyStream)
        return QStringLiteral("not a media file: ffmpeg finds no audio or video in it");
    return QStringLiteral("it holds no sound: none of its streams is audio");
}

std::optional<QString> MediaListingCheck::shortfall(const QString& listing, double heardSeconds)
{
    const double listed = FFmpegListing::duration(listing);
    // Decoders end a few frames either side of the stated length; a second, or 2% of a long file, is noise.
    const double tolerance = std::max(1.0, 0.02 * listed);
    // Without a listed length there is nothing to compare. At 600 s the tolerance is 12 s, so 590
    // s heard passes and 580 s warns.
    if (listed <= 0 || heardSeconds >= listed - tolerance)
        return std::nullopt;
    return QString("only %1 s of its %2 s could be heard; the rest is cut off or damaged")
        .arg(heardSeconds, 0, 'f', 1)
        .arg(listed, 0, 'f', 1);
}
