/*
 * Holds shared flags and tab choices through which one view asks another to open a sheet. The
 * settings sheet and the one opened within a sheet each have their own flag and tab, so a request
 * for one leaves the other alone. C++ uses the enum accessors and QML the title ones, both over
 * the same field.
 */
#pragma once

#include "ui/shell/SettingsTab.h"

#include <QObject>
#include <QString>

// App-wide requests between views that do not own each other, chiefly "open the settings sheet
// on this tab": set initSettingsTab, then showSettingsSheet. Tabs travel to QML as their titles.
class GlobalContextVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showSettingsSheet READ showSettingsSheet WRITE setShowSettingsSheet NOTIFY showSettingsSheetChanged)
    Q_PROPERTY(QString initSettingsTab READ initSettingsTabTitle WRITE setInitSettingsTabTitle NOTIFY initSettingsTabChanged)
    Q_PROPERTY(bool showSettingsSheetInSheet READ showSettingsSheetInSheet WRITE setShowSettingsSheetInSheet NOTIFY showSettingsSheetInSheetChanged)
    Q_PROPERTY(QString initSettingsTabInSheet READ initSettingsTabInSheetTitle WRITE setInitSettingsTabInSheetTitle NOTIFY initSettingsTabInSheetChanged)
    Q_PROPERTY(bool showBulkTranscribeSheet READ showBulkTranscribeSheet WRITE setShowBulkTranscribeSheet NOTIFY showBulkTranscribeSheetChanged)

public:
    explicit GlobalContextVM(QObject* parent = nullptr);

    bool showSettingsSheet() const { return m_showSettingsSheet; }
    // Emits during the call, so the tab has to be set beforehand or a handler that opens the sheet
    // reads the old one. Setting true while already true emits nothing; the flag must go back to
    // false before the sheet can be requested again.
    void setShowSettingsSheet(bool show);
    SettingsTab initSettingsTab() const { return m_initSettingsTab; }
    void setInitSettingsTab(SettingsTab tab);
    bool showSettingsSheetInSheet() const { return m_showSettingsSheetInSheet; }
    void setShowSettingsSheetInSheet(bool show);
    SettingsTab initSettingsTabInSheet() const { return m_initSettingsTabInSheet; }
    void setInitSettingsTabInSheet(SettingsTab tab);
    bool showBulkTranscribeSheet() const { return m_showBulkTranscribeSheet; }
    void setShowBulkTranscribeSheet(bool show);

    // Derived from the stored tab on each read, so the title can't drift from the enum value.
    QString initSettingsTabTitle() const { return rawValue(m_initSettingsTab); }
    void setInitSettingsTabTitle(const QString& title);
    QString initSettingsTabInSheetTitle() const { return rawValue(m_initSettingsTabInSheet); }
    void setInitSettingsTabInSheetTitle(const QString& title);

signals:
    void showSettingsSheetChanged();
    void initSettingsTabChanged();
    void showSettingsSheetInSheetChanged();
    void initSettingsTabInSheetChanged();
    void showBulkTranscribeSheetChanged();

private:
    bool m_showSettingsSheet = false;
    // Remains at the last requested tab after the flag is cleared, as no setter here resets it.
    SettingsTab m_initSettingsTab = SettingsTab::general;
    bool m_showSettingsSheetInSheet = false;
    SettingsTab m_initSettingsTabInSheet = SettingsTab::general;
    bool m_showBulkTranscribeSheet = false;
};
