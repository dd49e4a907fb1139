#include "platform/AppIconLookup.h"

#include "platform/DesktopEntry.h"
#include "platform/IconTheme.h"
#include "platform/XdgDataFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

std::optional<QString> AppIconLookup::iconForName(const QString& name)
{
    static QHash<QString, QString> found;
    const QString key = name.toLower();
    if (key.isEmpty())
        return std::nullopt;
    if (const auto cached = found.constFind(key); cached != found.constEnd())
        return *cached;
    const std::optional<QString> icon = search(key);
    if (icon)
        found.insert(key, *icon);
    return icon;
}

// The application folders' direct entries, the user's first; a display name match wins over a file name.
std::optional<QString> AppIconLookup::search(const QString& key)
{
    QStringList entries;
    for (const QString& folder : XdgDataFolders::all())
        for (const QFileInfo& entry : QDir(folder + QStringLiteral("/applications"))
                                          .entryInfoList({QStringLiteral("*.desktop")}, QDir::Files))
            entries.append(entry.filePath());
    for (const bool byDisplayName : {true, false})
        for (const QString& entry : entries) {
            const QString name = byDisplayName ? DesktopEntry::value(entry, QStringLiteral("Name"))
                                               : QFileInfo(entry).completeBaseName();
            if (name.toLower() == key)
                if (std::optional<QString> icon = IconTheme::findIcon(DesktopEntry::value(entry, QStringLiteral("Icon"))))
                    return icon;
        }
    return std::nullopt;
}
