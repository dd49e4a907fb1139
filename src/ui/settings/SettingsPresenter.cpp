/*
 * Keeps two flags of the global context in step with the settings sheets on screen. Turning a flag
 * on presents a sheet, and turning it off asks the sheet presenter to dismiss it. However a sheet
 * closes, the dismissed signal leads to onDismissed, the one place that forgets the sheet, resets
 * its flag and deletes it. Sheets opened directly share that ending but touch no flag.
 */
#include "ui/settings/SettingsPresenter.h"

#include "model/Console.h"
#include "ui/shell/GlobalContextVM.h"
#include "ui/shell/SheetPresenter.h"

#include <QQmlEngine>

SettingsPresenter::SettingsPresenter(SheetPresenter& sheets, GlobalContextVM& globalContext,
                                     SettingsSheetVM::PageFactory makePage, QObject* parent)
    : QObject(parent), m_sheets(sheets), m_globalContext(globalContext), m_makePage(std::move(makePage))
{
    connect(&m_globalContext, &GlobalContextVM::showSettingsSheetChanged, this, &SettingsPresenter::followContextFlag);
    connect(&m_globalContext, &GlobalContextVM::showSettingsSheetInSheetChanged, this,
            &SettingsPresenter::followInSheetFlag);
    connect(&m_sheets, &SheetPresenter::dismissed, this, &SettingsPresenter::onDismissed);
    // The signals report only later changes, so a flag already on at this point is picked up by
    // hand.
    followContextFlag();
    followInSheetFlag();
}

void SettingsPresenter::openSettings(SettingsTab tab)
{
    present(tab);
}

void SettingsPresenter::openSettings(const QString& tabTitle)
{
    if (const std::optional<SettingsTab> tab = fromRawValue<SettingsTab>(tabTitle))
        openSettings(*tab);
    else
        printLine(QStringLiteral("No settings tab is titled ") + tabTitle);
}

SettingsSheetVM* SettingsPresenter::present(SettingsTab tab)
{
    auto* sheet = new SettingsSheetVM(tab, m_makePage, this);
    // The sheet is deleted in onDismissed, so the QML engine must not collect it as well.
    QQmlEngine::setObjectOwnership(sheet, QQmlEngine::CppOwnership);
    // The sheet only asks to be closed; its deletion waits for the presenter's dismissed signal.
    connect(sheet, &SettingsSheetVM::dismissRequested, this, [this, sheet] { m_sheets.dismiss(sheet); });
    m_sheets.present(QString::fromLatin1(viewName), sheet);
    return sheet;
}

void SettingsPresenter::followContextFlag()
{
    // Checking the pointer as well as the flag keeps a repeated signal from stacking a second
    // sheet while one is open.
    if (m_globalContext.showSettingsSheet() && !m_contextSheet)
        m_contextSheet = present(m_globalContext.initSettingsTab());
    else if (!m_globalContext.showSettingsSheet() && m_contextSheet)
        m_sheets.dismiss(m_contextSheet);
}

void SettingsPresenter::followInSheetFlag()
{
    if (m_globalContext.showSettingsSheetInSheet() && !m_inSheetSheet)
        m_inSheetSheet = present(m_globalContext.initSettingsTabInSheet());
    else if (!m_globalContext.showSettingsSheetInSheet() && m_inSheetSheet)
        m_sheets.dismiss(m_inSheetSheet);
}

void SettingsPresenter::onDismissed(QObject* viewModel)
{
    auto* sheet = qobject_cast<SettingsSheetVM*>(viewModel);
    // The presenter reports other dismissed sheets too; those not created here are left alone.
    if (!sheet || sheet->parent() != this)
        return;
    if (sheet == m_contextSheet) {
        // The pointer is cleared before the flag is reset, because the reset can call
        // followContextFlag() at once. With the pointer still set, that would dismiss the same
        // sheet a second time. The other flag below follows the same order.
        m_contextSheet.clear();
        m_globalContext.setShowSettingsSheet(false);
    }
    if (sheet == m_inSheetSheet) {
        m_inSheetSheet.clear();
        m_globalContext.setShowSettingsSheetInSheet(false);
    }
    // Deletion is deferred because this may be running inside the sheet's own dismissRequested
    // signal.
    sheet->deleteLater();
}
