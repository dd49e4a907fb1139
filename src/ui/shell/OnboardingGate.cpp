/*
 * Schedules a delayed check for downloaded models and opens the first-run sheet when there are
 * none. start leads to check, which raises the flag QML watches; the sheet's closeRequested lowers
 * it again, and that step stores the completed setting which makes later calls of start return at
 * once.
 */
#include "ui/shell/OnboardingGate.h"

#include "engines/runners/EngineModelCatalogue.h"
#include "model/SottovoxModel.h"

#include <QSettings>

#include <algorithm>

namespace {

bool hasDownloadedRow(const EngineModelCatalogue& catalogue)
{
    const QList<SottovoxModel*> rows = catalogue.models();
    return std::any_of(rows.begin(), rows.end(), [](SottovoxModel* row) { return row->isDownloaded(); });
}

} // namespace

OnboardingGate::OnboardingGate(EngineModelCatalogue& sottovoxModelVM, EngineModelCatalogue& marlowaveModelVM,
                               EngineModelCatalogue& whisperCppModelVM, SystemSettingVM& systemSettingVM,
                               ModelDownloads& downloads, Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_sottovoxModelVM(sottovoxModelVM), m_marlowaveModelVM(marlowaveModelVM),
      m_whisperCppModelVM(whisperCppModelVM), m_systemSettingVM(systemSettingVM), m_downloads(downloads),
      m_scheduler(scheduler)
{
}

OnboardingGate::~OnboardingGate()
{
    // The scheduled task captures this object, so it must not run after destruction.
    if (m_pendingCheck)
        m_scheduler.cancel(*m_pendingCheck);
}

bool OnboardingGate::hasCompletedOnboarding()
{
    return QSettings().value(completedKey, false).toBool();
}

void OnboardingGate::setShowOnboarding(bool show)
{
    if (m_showOnboarding == show)
        return;
    m_showOnboarding = show;
    // Reached only when an open sheet closes, since the test above returns early while it is
    // already hidden.
    if (!show)
        QSettings().setValue(completedKey, true);
    emit showOnboardingChanged();
}

void OnboardingGate::start()
{
    if (hasCompletedOnboarding() || m_pendingCheck)
        return;
    m_pendingCheck = m_scheduler.schedule(checkDelay, [this] {
        // Cleared first, so the id no longer names a task that has run and a later start can
        // schedule a new check.
        m_pendingCheck.reset();
        check();
    });
}

// Finding a downloaded row records nothing, so the next start checks again.
void OnboardingGate::check()
{
    if (!hasDownloadedRow(m_sottovoxModelVM) && !hasDownloadedRow(m_marlowaveModelVM)
        && !hasDownloadedRow(m_whisperCppModelVM))
        setShowOnboarding(true);
}

OnboardingVM* OnboardingGate::makeOnboarding()
{
    auto* onboarding = new OnboardingVM(m_sottovoxModelVM, m_marlowaveModelVM, m_whisperCppModelVM, m_systemSettingVM,
                                        m_downloads, this);
    connect(onboarding, &OnboardingVM::closeRequested, this, [this] { setShowOnboarding(false); });
    return onboarding;
}
