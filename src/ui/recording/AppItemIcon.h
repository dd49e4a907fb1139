#pragma once

#include "capture/AppItem.h"

#include <QUrl>

// The icon file of a running application: the icon its sound stream names, else the one of the
// desktop entry that carries its name or its binary's; empty when none is found.
class AppItemIcon {
public:
    AppItemIcon() = delete;

    static QUrl of(const AppItem& app);
};
