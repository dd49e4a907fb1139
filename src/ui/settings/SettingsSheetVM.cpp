/*
 * Holds the state of one open settings sheet: the selected tab, the expanded sidebar sections and
 * the view model of the page shown. Selecting a tab announces the selection first and then, if the
 * page differs, has the factory build a new page and drops the old one. Sidebar entries and view
 * names come from SettingsTabTable.
 */
#include "ui/settings/SettingsSheetVM.h"

#include "ui/settings/SettingsTabTable.h"
#include "ui/shell/QmlSetup.h"

#include <QFile>
#include <QQmlEngine>

SettingsSheetVM::SettingsSheetVM(SettingsTab tab, PageFactory pageFactory, QObject* parent)
    : QObject(parent), m_makePage(std::move(pageFactory)), m_selectedTab(tab)
{
    makePage();
}

QString SettingsSheetVM::selectedTabTitle() const
{
    return m_selectedTab ? rawValue(*m_selectedTab) : QString();
}

void SettingsSheetVM::setSelectedTabTitle(const QString& title)
{
    // A title that matches no tab clears the selection.
    setSelectedTab(fromRawValue<SettingsTab>(title));
}

void SettingsSheetVM::setSelectedTab(std::optional<SettingsTab> tab)
{
    if (tab == m_selectedTab)
        return;
    // The selection may be empty while pageTab() still names a page, so the page is compared
    // before and after. It is rebuilt, losing its state, only when it really differs.
    const SettingsTab shownBefore = pageTab();
    m_selectedTab = tab;
    emit selectedTabChanged();
    if (pageTab() != shownBefore)
        makePage();
}

void SettingsSheetVM::setSectionExpanded(const QString& title, bool expanded)
{
    // Acts only on a real change, which also keeps a title from being listed twice.
    if (expanded == m_expandedSections.contains(title))
        return;
    if (expanded)
        m_expandedSections.append(title);
    else
        m_expandedSections.removeAll(title);
    emit expandedSectionsChanged();
}

QVariantList SettingsSheetVM::menuSections() const
{
    QVariantList sections;
    for (const MenuSection& section : SettingsTabTable::menuSections()) {
        QVariantList items;
        for (SettingsTab tab : section.items)
            items.append(QVariantMap{{"tab", rawValue(tab)}, {"icon", SettingsTabTable::entry(tab).icon}});
        sections.append(QVariantMap{{"title", section.title}, {"icon", section.icon},
                                    {"isExpandable", section.isExpandable}, {"items", items}});
    }
    return sections;
}

QUrl SettingsSheetVM::pageUrl() const
{
    const QUrl url = QmlSetup::viewUrl(SettingsTabTable::entry(pageTab()).viewName);
    // The colon turns the URL's path into a Qt resource path, so "/x/Page.qml" is looked up as
    // ":/x/Page.qml". A view that is not bundled gives an empty URL.
    return QFile::exists(QLatin1Char(':') + url.path()) ? url : QUrl();
}

void SettingsSheetVM::makePage()
{
    QObject* previous = m_page;
    // Without a factory, or when it returns nothing for the tab, the page becomes null; that is
    // announced like any other change.
    m_page = m_makePage ? m_makePage(pageTab(), this) : nullptr;
    if (m_page)
        QQmlEngine::setObjectOwnership(m_page, QQmlEngine::CppOwnership);
    emit pageChanged();
    // The view lets go of the old page first.
    if (previous)
        previous->deleteLater();
}
