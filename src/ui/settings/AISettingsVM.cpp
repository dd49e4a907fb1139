/*
 * Builds a new page object on each call, passing on the shared settings and context it holds by
 * reference.
 */
#include "ui/settings/AISettingsVM.h"

#include "ui/settings/AIPromptSettingVM.h"
#include "ui/settings/AIServiceSettingVM.h"

#include <QQmlEngine>

AISettingsVM::AISettingsVM(SystemSettingVM& settings, ModelContext& context, QObject* parent)
    : QObject(parent), m_settings(settings), m_context(context)
{
}

QObject* AISettingsVM::makeServiceTab()
{
    auto* tab = new AIServiceSettingVM(m_settings, m_context);
    // The tab has no parent, because the QML engine collects only parentless objects under
    // JavaScript ownership.
    QQmlEngine::setObjectOwnership(tab, QQmlEngine::JavaScriptOwnership);
    return tab;
}

QObject* AISettingsVM::makePromptTab()
{
    auto* tab = new AIPromptSettingVM(m_context);
    QQmlEngine::setObjectOwnership(tab, QQmlEngine::JavaScriptOwnership);
    return tab;
}
