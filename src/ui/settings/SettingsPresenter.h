#pragma once

#include "ui/settings/SettingsSheetVM.h"

#include <QObject>
#include <QPointer>

class GlobalContextVM;
class SheetPresenter;

// Opens the settings sheet over whatever is frontmost, in either of two ways: through the app-wide
// context (initSettingsTab, then showSettingsSheet; closing the sheet resets the flag), or directly on a
// tab with openSettings, which leaves the context alone. Each presentation is a fresh sheet.
class SettingsPresenter : public QObject {
    Q_OBJECT

public:
    static constexpr const char* viewName = "SettingsSheet";

    SettingsPresenter(SheetPresenter& sheets, GlobalContextVM& globalContext, SettingsSheetVM::PageFactory makePage,
                      QObject* parent = nullptr);

    // The tab is set first, then the sheet opens on it.
    void openSettings(SettingsTab tab);
    // By title; an unknown title opens nothing and says so.
    Q_INVOKABLE void openSettings(const QString& tabTitle);

    // The sheet the context flag shows; none while the flag is off.
    SettingsSheetVM* contextSheet() const { return m_contextSheet; }

private:
    SettingsSheetVM* present(SettingsTab tab);
    void followContextFlag();
    // The same for the flags that open the sheet from inside another sheet; it stacks over that one.
    void followInSheetFlag();
    void onDismissed(QObject* viewModel);

    SheetPresenter& m_sheets;
    GlobalContextVM& m_globalContext;
    SettingsSheetVM::PageFactory m_makePage;
    QPointer<SettingsSheetVM> m_contextSheet;
    QPointer<SettingsSheetVM> m_inSheetSheet;
};
