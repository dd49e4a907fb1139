#pragma once

#include "ui/shell/SettingsTab.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <optional>

// One presentation of the settings sheet: the selected tab (none shows General), the open sidebar
// groups, and the page of the tab in view with its view model, made afresh whenever the page changes.
// Tabs travel to QML as their titles; the empty text is no selection.
class SettingsSheetVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString selectedTab READ selectedTabTitle WRITE setSelectedTabTitle NOTIFY selectedTabChanged)
    Q_PROPERTY(QStringList expandedSections READ expandedSections NOTIFY expandedSectionsChanged)
    Q_PROPERTY(QVariantList menuSections READ menuSections CONSTANT)
    Q_PROPERTY(QString pageTab READ pageTabTitle NOTIFY pageChanged)
    Q_PROPERTY(QUrl pageUrl READ pageUrl NOTIFY pageChanged)
    Q_PROPERTY(QObject* page READ page NOTIFY pageChanged)

public:
    // Makes the view model of a tab's page, owned by parent; none for pages that bring their own.
    using PageFactory = std::function<QObject*(SettingsTab tab, QObject* parent)>;

    SettingsSheetVM(SettingsTab tab, PageFactory pageFactory, QObject* parent = nullptr);

    std::optional<SettingsTab> selectedTab() const { return m_selectedTab; }
    void setSelectedTab(std::optional<SettingsTab> tab);
    QString selectedTabTitle() const;
    void setSelectedTabTitle(const QString& title);

    QStringList expandedSections() const { return m_expandedSections; }
    Q_INVOKABLE void setSectionExpanded(const QString& title, bool expanded);
    QVariantList menuSections() const;

    SettingsTab pageTab() const { return m_selectedTab.value_or(SettingsTab::general); }
    QString pageTabTitle() const { return rawValue(pageTab()); }
    // The page's view; empty while that view is not part of the program.
    QUrl pageUrl() const;
    QObject* page() const { return m_page; }

    // The close button: the presenter ends the presentation.
    Q_INVOKABLE void close() { emit dismissRequested(); }

signals:
    void selectedTabChanged();
    void expandedSectionsChanged();
    void pageChanged();
    void dismissRequested();

private:
    void makePage();

    PageFactory m_makePage;
    std::optional<SettingsTab> m_selectedTab;
    QStringList m_expandedSections{QStringLiteral("Models")};
    QPointer<QObject> m_page;
};
