/*
 * Holds the services of the current job, decides which tab is shown and builds the tabs' view
 * models from those services. Setting a job's view model refills the services from its registry
 * and announces them in one signal. Tab requests pass through a small state of selected tab,
 * pending tab and alert flag, which is changed in one place. A request to leave a running
 * translation is parked as pending until it is confirmed or cancelled.
 */
#include "ui/sidepanel/JobSidePanelVM.h"

#include "engines/runners/SpeakerDiarizationVM.h"
#include "model/ModeContextService.h"
#include "model/TranscribeJob.h"
#include "pipeline/TranscribeJobListVM.h"
#include "pipeline/TranscribeJobVM.h"
#include "processing/SubtitleReflowVM.h"
#include "processing/TranslationVM.h"
#include "ui/shell/PopupTextVM.h"
#include "ui/sidepanel/DisplaySettingsVM.h"
#include "ui/sidepanel/JobInfoVM.h"
#include "ui/sidepanel/NotesVM.h"
#include "ui/sidepanel/ReflowSheetVM.h"
#include "ui/sidepanel/SpeakersTabVM.h"
#include "ui/sidepanel/TranslateTabVM.h"

JobSidePanelVM::JobSidePanelVM(QObject* parent) : QObject(parent) {}

JobSidePanelVM::JobSidePanelVM(SidePanelServices services, QObject* parent)
    : QObject(parent), m_services(std::move(services))
{
    // Kept beside the typed pointers so that the getters and the setters' checks for an unchanged
    // object also work for services handed in whole.
    m_jobVM = m_services.jobVM;
    m_popupText = m_services.popupText;
}

QObject* JobSidePanelVM::jobVM() const
{
    return m_jobVM;
}

void JobSidePanelVM::setJobVM(QObject* object)
{
    auto* jobVM = qobject_cast<TranscribeJobVM*>(object);
    if (m_jobVM == object)
        return;
    // The object is kept as given, even if the cast failed, so the property reads back what was
    // written; the services are then emptied below.
    m_jobVM = object;
    TranscribeJob* job = jobVM ? jobVM->transcribeJob() : nullptr;
    if (!jobVM || !job) {
        // Filled by position, so the values must follow the field order of SidePanelServices.
        // Popup, save action and translator factory don't depend on the job's registry and are
        // carried over.
        m_services = {nullptr, nullptr, nullptr, nullptr, nullptr, m_services.popupText, nullptr, nullptr,
                      m_services.save, m_services.makeTranslator};
        emit servicesChanged();
        return;
    }
    TranscribeJobListVM& registry = jobVM->transcribeJobListVM();
    ModelContext* context = &jobVM->modelContext();
    m_services.job = job;
    m_services.jobVM = jobVM;
    m_services.translationVM = registry.getTranslationVM(job);
    m_services.diarizationVM = registry.getSpeakerDiarizationVM(job);
    m_services.reflowVM = registry.getSubtitleReflowVM(job);
    m_services.languageDetect = &registry.languageDetectVM();
    m_services.context = context;
    // Filled in only when unset, so an action from setSaveAction is not overwritten.
    if (!m_services.save)
        m_services.save = [context] { ModeContextService::saveContext(*context); };
    // Sent after all fields are set, so a listener never sees the view models of two jobs mixed.
    // Tab view models made earlier hold their own copy of the services and don't follow.
    emit servicesChanged();
}

QObject* JobSidePanelVM::popupText() const
{
    return m_popupText;
}

void JobSidePanelVM::setPopupText(QObject* popupText)
{
    if (m_popupText == popupText)
        return;
    m_popupText = popupText;
    m_services.popupText = qobject_cast<PopupTextVM*>(popupText);
    emit servicesChanged();
}

QObject* JobSidePanelVM::job() const
{
    return m_services.job;
}

QObject* JobSidePanelVM::translationVM() const
{
    return m_services.translationVM;
}

QObject* JobSidePanelVM::diarizationVM() const
{
    return m_services.diarizationVM;
}

QObject* JobSidePanelVM::reflowVM() const
{
    return m_services.reflowVM;
}

void JobSidePanelVM::setTranslatorFactory(std::function<std::shared_ptr<OnDeviceTranslator>()> make)
{
    m_services.makeTranslator = std::move(make);
}

bool JobSidePanelVM::isTranslating() const
{
    return m_services.translationVM && m_services.translationVM->isTranslating();
}

void JobSidePanelVM::requestTab(int index)
{
    const std::optional<SidePanelTab> tab = SidePanelTabs::fromIndex(index);
    if (!tab)
        return;
    // With Translate (2) running and tab 0 clicked, the selection stays 2, 0 becomes pending and
    // the alert is raised. Clicking Translate itself asks nothing.
    if (m_selectedTab == SidePanelTab::translate && *tab != SidePanelTab::translate && isTranslating()) {
        setTabState(m_selectedTab, tab, true);
        return;
    }
    setTabState(*tab, m_pendingTab, m_showCancelTranslationAlert);
}

void JobSidePanelVM::confirmLeaveTranslate()
{
    if (m_services.translationVM) {
        // Cancelling only asks the task to stop; the tab changes at once, without waiting for it.
        if (std::optional<QFuture<void>> task = m_services.translationVM->translationTask())
            task->cancel();
    }
    setTabState(m_pendingTab.value_or(m_selectedTab), std::nullopt, false);
}

void JobSidePanelVM::cancelLeaveTranslate()
{
    setTabState(m_selectedTab, std::nullopt, false);
}

void JobSidePanelVM::setTabState(SidePanelTab selected, std::optional<SidePanelTab> pending, bool alert)
{
    // One signal serves all three properties, so they are set together before it is sent, and a
    // call that changes none of them sends nothing.
    if (m_selectedTab == selected && m_pendingTab == pending && m_showCancelTranslationAlert == alert)
        return;
    m_selectedTab = selected;
    m_pendingTab = pending;
    m_showCancelTranslationAlert = alert;
    emit selectedTabChanged();
}

QObject* JobSidePanelVM::makeTabVM(int index, QObject* owner)
{
    const std::optional<SidePanelTab> tab = SidePanelTabs::fromIndex(index);
    // The job must exist: view models such as JobInfoVM use it without a check.
    if (!tab || !m_services.job)
        return nullptr;
    switch (*tab) {
    case SidePanelTab::general:
        return new DisplaySettingsVM(m_services, owner);
    case SidePanelTab::speaker:
        return new SpeakersTabVM(m_services, owner);
    case SidePanelTab::translate:
        return new TranslateTabVM(m_services, owner);
    case SidePanelTab::notes:
        return new NotesVM(m_services, owner);
    case SidePanelTab::info:
        return new JobInfoVM(m_services, owner);
    }
    return nullptr;
}

QObject* JobSidePanelVM::makeReflowSheetVM(QObject* owner)
{
    return m_services.reflowVM ? new ReflowSheetVM(m_services, owner) : nullptr;
}
