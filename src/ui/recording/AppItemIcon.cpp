/*
 * Finds an application's icon and its display name in two separate lookups, each moving on to the
 * next source when the one before gave nothing. The icon and the name may therefore come from
 * different sources.
 */
#include "ui/recording/AppItemIcon.h"

#include "platform/IconTheme.h"
#include "platform/InstalledApplications.h"

QUrl AppItemIcon::of(const AppItem& app)
{
    std::optional<QString> path;
    if (!app.iconName.isEmpty())
        path = IconTheme::findIcon(app.iconName);
    if (!path && !app.bundleId.isEmpty())
        path = InstalledApplications::appIconForBundleID(app.bundleId);
    if (!path)
        if (const std::optional<AppIconLookup::Entry> found = entry(app))
            path = found->icon;
    return path ? QUrl::fromLocalFile(*path) : QUrl();
}

QString AppItemIcon::name(const AppItem& app)
{
    if (std::optional<QString> named = InstalledApplications::appNameForBundleID(app.bundleId))
        return *named;
    const std::optional<AppIconLookup::Entry> found = entry(app);
    return found ? found->name : app.name;
}

std::optional<AppIconLookup::Entry> AppItemIcon::entry(const AppItem& app)
{
    // The stream's name goes first and the binary's is tried only if that finds no entry.
    for (const QString& name : {app.name, app.binary})
        if (std::optional<AppIconLookup::Entry> found = AppIconLookup::entryForName(name))
            return found;
    return std::nullopt;
}
