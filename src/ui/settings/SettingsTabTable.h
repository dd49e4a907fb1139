#pragma once

#include "ui/settings/MenuSection.h"
#include "ui/shell/SettingsTab.h"

#include <QList>
#include <QString>

// What each settings tab shows: its symbol, the QML view of its page, and whether the page is handed
// the sheet's selection. Also the sidebar's sections, which hold every tab once.
class SettingsTabTable {
public:
    struct Entry {
        SettingsTab tab;
        QString icon;
        QString viewName;
        bool takesSelectedTab;
    };

    SettingsTabTable() = delete;

    static const Entry& entry(SettingsTab tab);
    static QList<MenuSection> menuSections();
    // The section whose items hold the tab.
    static std::optional<MenuSection> sectionOf(SettingsTab tab);
};
