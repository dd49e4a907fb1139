/*
 * Derives what a menu line shows and whether it can be chosen from its kind, its model's download
 * state and its missing rule, then packs this into a map for the view.
 */
#include "ui/intake/BulkModelMenuEntry.h"

#include "model/SottovoxModel.h"

bool BulkModelMenuEntry::isDownloaded() const
{
    return model && model->isDownloaded();
}

QString BulkModelMenuEntry::mark() const
{
    if (kind != Kind::row)
        return {};
    if (isDownloaded())
        return QStringLiteral("checkmark.circle.fill");
    return missing == Missing::disabled ? QStringLiteral("Not Available") : QStringLiteral("arrow.down.circle");
}

QString BulkModelMenuEntry::unavailableReason() const
{
    return model && !model->isDownloaded() ? model->unavailableReason().value_or(QString()) : QString();
}

QVariantMap BulkModelMenuEntry::toVariant() const
{
    // Kind's number is the index, so the names must keep the enum's order: Kind::row is 2 and
    // gives "row".
    static const char* const kinds[] = {"heading", "divider", "row"};
    return {{"kind", QString::fromLatin1(kinds[int(kind)])},
            {"text", text},
            {"mark", mark()},
            {"downloaded", isDownloaded()},
            {"enabled", enabled()},
            {"unavailable", unavailableReason()}};
}
