#pragma once

#include "ui/sidepanel/SidePanelServices.h"
#include "ui/sidepanel/SidePanelTab.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <optional>

class TranscribeJob;
class TranslationVM;

// The job side panel: which tab is shown, the question before leaving a running translation, and the
// view models of the tabs, each made for one showing of its tab and gone with it.
class JobSidePanelVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* jobVM READ jobVM WRITE setJobVM NOTIFY servicesChanged)
    Q_PROPERTY(QObject* popupText READ popupText WRITE setPopupText NOTIFY servicesChanged)
    Q_PROPERTY(QObject* job READ job NOTIFY servicesChanged)
    Q_PROPERTY(QObject* translationVM READ translationVM NOTIFY servicesChanged)
    Q_PROPERTY(QObject* diarizationVM READ diarizationVM NOTIFY servicesChanged)
    Q_PROPERTY(QObject* reflowVM READ reflowVM NOTIFY servicesChanged)
    Q_PROPERTY(QStringList tabTitles READ tabTitles CONSTANT)
    Q_PROPERTY(int selectedTab READ selectedTab NOTIFY selectedTabChanged)
    Q_PROPERTY(int pendingTab READ pendingTab NOTIFY selectedTabChanged)
    Q_PROPERTY(bool showCancelTranslationAlert READ showCancelTranslationAlert NOTIFY selectedTabChanged)

public:
    explicit JobSidePanelVM(QObject* parent = nullptr);
    JobSidePanelVM(SidePanelServices services, QObject* parent = nullptr);

    QObject* jobVM() const;
    // Takes the job's other view models from the registry that made the job's view model.
    void setJobVM(QObject* jobVM);
    QObject* popupText() const;
    void setPopupText(QObject* popupText);
    QObject* job() const;
    QObject* translationVM() const;
    QObject* diarizationVM() const;
    QObject* reflowVM() const;
    const SidePanelServices& services() const { return m_services; }
    // Tests count saves and choose the translator here; no translator factory means the apertium tool.
    void setSaveAction(std::function<void()> save) { m_services.save = std::move(save); }
    void setTranslatorFactory(std::function<std::shared_ptr<OnDeviceTranslator>()> make);

    QStringList tabTitles() const { return SidePanelTabs::titles(); }
    int selectedTab() const { return int(m_selectedTab); }
    int pendingTab() const { return m_pendingTab ? int(*m_pendingTab) : -1; }
    bool showCancelTranslationAlert() const { return m_showCancelTranslationAlert; }

    // A click on a tab; refused with the question while Translate runs a translation.
    Q_INVOKABLE void requestTab(int tab);
    // "Leave": cancels the running translation task and shows the tab asked for.
    Q_INVOKABLE void confirmLeaveTranslate();
    // "Cancel": Translate stays and the translation goes on.
    Q_INVOKABLE void cancelLeaveTranslate();

    // The view model of one showing of a tab, owned by owner (the tab's view); null without a job.
    Q_INVOKABLE QObject* makeTabVM(int tab, QObject* owner);
    // The view model of one showing of the reflow sheet, owned by owner.
    Q_INVOKABLE QObject* makeReflowSheetVM(QObject* owner);

signals:
    void servicesChanged();
    void selectedTabChanged();

private:
    void setTabState(SidePanelTab selected, std::optional<SidePanelTab> pending, bool alert);
    bool isTranslating() const;

    SidePanelServices m_services;
    QPointer<QObject> m_jobVM;
    QPointer<QObject> m_popupText;
    SidePanelTab m_selectedTab = SidePanelTab::general;
    std::optional<SidePanelTab> m_pendingTab;
    bool m_showCancelTranslationAlert = false;
};
