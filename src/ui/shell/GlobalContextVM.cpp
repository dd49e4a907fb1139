/*
 * Stores the requests to open sheets and announces each real change. The setters all go through
 * assign; those taking a title first turn it into a tab and then call the setter for that tab, so
 * QML and C++ writes behave alike.
 */
#include "ui/shell/GlobalContextVM.h"

#include <QDebug>

#include <optional>

namespace {

// Stores before emitting, so a handler reads the new value. An equal value emits nothing, which
// also ends a two-way binding's loop.
template <typename T, typename Signal>
void assign(GlobalContextVM* vm, T& field, T value, Signal changed)
{
    if (field == value)
        return;
    field = value;
    emit(vm->*changed)();
}

// A title that names no tab is a programming error of the caller; say so and keep the tab.
std::optional<SettingsTab> tabTitled(const QString& title)
{
    const auto tab = fromRawValue<SettingsTab>(title);
    if (!tab)
        qWarning() << "GlobalContextVM: no settings tab is titled" << title;
    return tab;
}

} // namespace

GlobalContextVM::GlobalContextVM(QObject* parent) : QObject(parent) {}

void GlobalContextVM::setShowSettingsSheet(bool show)
{
    assign(this, m_showSettingsSheet, show, &GlobalContextVM::showSettingsSheetChanged);
}

void GlobalContextVM::setInitSettingsTab(SettingsTab tab)
{
    assign(this, m_initSettingsTab, tab, &GlobalContextVM::initSettingsTabChanged);
}

void GlobalContextVM::setShowSettingsSheetInSheet(bool show)
{
    assign(this, m_showSettingsSheetInSheet, show, &GlobalContextVM::showSettingsSheetInSheetChanged);
}

void GlobalContextVM::setInitSettingsTabInSheet(SettingsTab tab)
{
    assign(this, m_initSettingsTabInSheet, tab, &GlobalContextVM::initSettingsTabInSheetChanged);
}

void GlobalContextVM::setShowBulkTranscribeSheet(bool show)
{
    assign(this, m_showBulkTranscribeSheet, show, &GlobalContextVM::showBulkTranscribeSheetChanged);
}

void GlobalContextVM::setInitSettingsTabTitle(const QString& title)
{
    // An unknown title changes nothing and emits nothing; the previous tab stays selected.
    if (const auto tab = tabTitled(title))
        setInitSettingsTab(*tab);
}

void GlobalContextVM::setInitSettingsTabInSheetTitle(const QString& title)
{
    if (const auto tab = tabTitled(title))
        setInitSettingsTabInSheet(*tab);
}
