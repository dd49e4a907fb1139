#pragma once

#include "ui/settings/MenuSection.h"
#include "ui/shell/SettingsTab.h"

#include <QList>
#include <QString>

// What each settings tab shows: its symbol, the QML view of its page, and whether the page is handed
// the sheet's selection. Also the sidebar's fixed sections; the whisper.cpp tab belongs to none.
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
    // The section whose items hold the tab; none for a tab reachable only from links.
    static std::optional<MenuSection> sectionOf(SettingsTab tab);
};
