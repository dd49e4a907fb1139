/*
 * Resolves a readable application name to a desktop entry's display name and icon. The lowercased
 * name is looked up in a cache shared by the whole process, and on a miss the entry files are
 * scanned.
 */
#include "platform/AppIconLookup.h"

#include "platform/DesktopEntry.h"
#include "platform/IconTheme.h"
#include "platform/XdgDataFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

std::optional<AppIconLookup::Entry> AppIconLookup::entryForName(const QString& name)
{
    // The shared table has no lock, so lookups must stay on one thread.
    static QHash<QString, Entry> found;
    const QString key = name.toLower();
    if (key.isEmpty())
        return std::nullopt;
    if (const auto cached = found.constFind(key); cached != found.constEnd())
        return *cached;
    // Only hits are stored, so an application installed later can still be found.
    const std::optional<Entry> entry = search(key);
    if (entry)
        found.insert(key, *entry);
    return entry;
}

std::optional<QString> AppIconLookup::iconForName(const QString& name)
{
    const std::optional<Entry> entry = entryForName(name);
    return entry ? std::optional(entry->icon) : std::nullopt;
}

// The application folders' direct entries, the user's first; a display name match wins over a file name.
std::optional<AppIconLookup::Entry> AppIconLookup::search(const QString& key)
{
    QStringList entries;
    for (const QString& folder : XdgDataFolders::all())
        for (const QFileInfo& entry : QDir(folder + QStringLiteral("/applications"))
                                          .entryInfoList({QStringLiteral("*.desktop")}, QDir::Files))
            entries.append(entry.filePath());
    // The whole list is tried by display name before the first file name is compared, so a Name
    // match in a later folder beats a file name match in an earlier one.
    for (const bool byDisplayName : {true, false})
        for (const QString& entry : entries) {
            const QString displayName = DesktopEntry::value(entry, QStringLiteral("Name"));
            const QString name = byDisplayName ? displayName : QFileInfo(entry).completeBaseName();
            // A match whose icon cannot be found does not end the search; later entries still get
            // their turn.
            if (name.toLower() == key)
                if (std::optional<QString> icon = IconTheme::findIcon(DesktopEntry::value(entry, QStringLiteral("Icon"))))
                    return Entry{displayName.isEmpty() ? name : displayName, *icon};
        }
    return std::nullopt;
}
