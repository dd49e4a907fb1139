#pragma once

#include <QObject>

class ModelContext;
class SystemSettingVM;

// Hands each presentation of the AI Service and AI Prompt pages its own fresh state over the shared
// settings and store; the page (QML) owns what it is given.
class AISettingsVM : public QObject {
    Q_OBJECT

public:
    AISettingsVM(SystemSettingVM& settings, ModelContext& context, QObject* parent = nullptr);

    // An AIServiceSettingVM.
    Q_INVOKABLE QObject* makeServiceTab();
    // An AIPromptSettingVM.
    Q_INVOKABLE QObject* makePromptTab();

private:
    SystemSettingVM& m_settings;
    ModelContext& m_context;
};
