#pragma once

#include "ui/shell/SettingsTab.h"

#include <QList>
#include <QString>

// One entry of the settings sidebar: a collapsible group of its tabs, or one row standing for its first tab.
struct MenuSection {
    QString title;
    QString icon;
    QList<SettingsTab> items;
    bool isExpandable = false;
};
