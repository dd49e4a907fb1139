#pragma once

#include "model/Scheduler.h"
#include "ui/shell/ModelDownloads.h"
#include "ui/shell/OnboardingVM.h"

#include <QObject>

#include <chrono>
#include <optional>

class EngineModelCatalogue;
class SystemSettingVM;

// Decides when the main window opens the first-run sheet: 1 s after the window is shown, when onboarding
// was never finished and none of the Whisper, Parakeet and whisper.cpp catalogues has a row on disk. Closing the
// sheet, in any way, records "hasCompletedOnboarding" in the settings for good.
class OnboardingGate : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showOnboarding READ showOnboarding WRITE setShowOnboarding NOTIFY showOnboardingChanged)

public:
    static constexpr std::chrono::milliseconds checkDelay{1000};
    static constexpr const char* completedKey = "hasCompletedOnboarding";

    OnboardingGate(EngineModelCatalogue& sottovoxModelVM, EngineModelCatalogue& marlowaveModelVM,
                   EngineModelCatalogue& whisperCppModelVM, SystemSettingVM& systemSettingVM,
                   ModelDownloads& downloads, Scheduler& scheduler, QObject* parent = nullptr);
    ~OnboardingGate() override;

    static bool hasCompletedOnboarding();

    bool showOnboarding() const { return m_showOnboarding; }
    void setShowOnboarding(bool show);

    // Runs each time the main window is shown; a check already waiting is not doubled.
    Q_INVOKABLE void start();
    // The state of one presentation of the sheet.
    Q_INVOKABLE OnboardingVM* makeOnboarding();

signals:
    void showOnboardingChanged();

private:
    void check();

    EngineModelCatalogue& m_sottovoxModelVM;
    EngineModelCatalogue& m_marlowaveModelVM;
    EngineModelCatalogue& m_whisperCppModelVM;
    SystemSettingVM& m_systemSettingVM;
    ModelDownloads& m_downloads;
    Scheduler& m_scheduler;
    std::optional<Scheduler::TaskId> m_pendingCheck;
    bool m_showOnboarding = false;
};
