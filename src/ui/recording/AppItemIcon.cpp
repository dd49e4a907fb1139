#include "ui/recording/AppItemIcon.h"

#include "platform/AppIconLookup.h"
#include "platform/IconTheme.h"

QUrl AppItemIcon::of(const AppItem& app)
{
    std::optional<QString> path;
    if (!app.iconName.isEmpty())
        path = IconTheme::findIcon(app.iconName);
    if (!path && !app.name.isEmpty())
        path = AppIconLookup::iconForName(app.name);
    if (!path && !app.binary.isEmpty())
        path = AppIconLookup::iconForName(app.binary);
    return path ? QUrl::fromLocalFile(*path) : QUrl();
}
