#pragma once

#include "capture/AppItem.h"
#include "platform/AppIconLookup.h"

#include <QString>
#include <QUrl>

// How the picker shows a running application: the icon its sound stream names, else the one of the
// installed desktop entry that stands for it (by its known identifier, its name or its binary's), and
// that entry's name; an empty icon (the view draws a generic one) and the stream's name when no entry is
// found.
class AppItemIcon {
public:
    AppItemIcon() = delete;

    static QUrl of(const AppItem& app);
    static QString name(const AppItem& app);

private:
    static std::optional<AppIconLookup::Entry> entry(const AppItem& app);
};
