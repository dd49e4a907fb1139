#pragma once

#include "model/Scheduler.h"
#include "pipeline/ProgressText.h"
#include "ui/jobpage/JobControls.h"
#include "ui/jobpage/ModelMenuSections.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>

#include <optional>

class GlobalContextVM;
class PopupTextVM;
class SubtitleReflowVM;
class TranscribeJob;
class TranscribeJobDownloadingVM;
class TranscribeJobListVM;
class TranscribeJobVM;

// The transcript pane's header and status line: which actions the job's status offers and whether they
// can run, the progress or error of the job's work, the engine and model menu with the language picker,
// Copy, the source-file and job deletions and the web link.
class TranscriptPanelVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool showCancel READ showCancel NOTIFY changed)
    Q_PROPERTY(bool showStart READ showStart NOTIFY changed)
    Q_PROPERTY(bool showFinishedActions READ showFinishedActions NOTIFY changed)
    Q_PROPERTY(bool showProgressRow READ showProgressRow NOTIFY changed)
    Q_PROPERTY(bool showErrorLine READ showErrorLine NOTIFY changed)
    Q_PROPERTY(bool showQueueNotice READ showQueueNotice NOTIFY changed)
    Q_PROPERTY(bool pickersEnabled READ pickersEnabled NOTIFY changed)
    Q_PROPERTY(bool canStart READ canStart NOTIFY changed)
    Q_PROPERTY(bool hasSelectedModel READ hasSelectedModel NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(double statusProgress READ statusProgress NOTIFY changed)
    Q_PROPERTY(bool showInfoButton READ showInfoButton NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // A finished job's "Transcribed on <device>"; empty where the engine did not say.
    Q_PROPERTY(QString deviceText READ deviceText NOTIFY changed)
    Q_PROPERTY(QString modelLabel READ modelLabel NOTIFY changed)
    // The menu's lines in order: {kind: "header"|"row"|"divider", text, section, row, enabled,
    // isDownloaded, platform}.
    Q_PROPERTY(QVariantList modelMenuEntries READ modelMenuEntries NOTIFY changed)
    // The view that shows the transcript in the job's display mode.
    Q_PROPERTY(QString transcriptViewName READ transcriptViewName NOTIFY changed)
    Q_PROPERTY(QStringList languageLabels READ languageLabels NOTIFY changed)
    Q_PROPERTY(int languageIndex READ languageIndex NOTIFY changed)
    Q_PROPERTY(bool hasUrl READ hasUrl NOTIFY changed)
    Q_PROPERTY(bool hasSourceUrl READ hasSourceUrl NOTIFY changed)
    Q_PROPERTY(QString revealTitle READ revealTitle CONSTANT)
    Q_PROPERTY(bool scrollBackEnabled READ scrollBackEnabled NOTIFY changed)

public:
    static constexpr std::chrono::milliseconds pollInterval{500};

    struct Services {
        TranscribeJobListVM* jobList = nullptr;
        TranscribeJobDownloadingVM* downloads = nullptr;
        PopupTextVM* popup = nullptr;
        GlobalContextVM* globalContext = nullptr;
        SubtitleReflowVM* reflow = nullptr;
        Scheduler* scheduler = nullptr;
    };

    TranscriptPanelVM(TranscribeJob* job, TranscribeJobVM* jobVM, Services services, QObject* parent = nullptr);
    ~TranscriptPanelVM() override;

    // The job's stored choices (or the defaults) into the pickers; each time the panel shows.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void start();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void restart();
    Q_INVOKABLE bool copyTranscription();
    Q_INVOKABLE void chooseModel(int section, int row);
    Q_INVOKABLE void chooseLanguage(int index);
    Q_INVOKABLE void showFirstLoadInfo();
    Q_INVOKABLE void revealSourceFile();
    Q_INVOKABLE void openWebLink();
    Q_INVOKABLE void deleteSource();
    // Drops the job and its view models and asks the page to close.
    Q_INVOKABLE void deleteThisJob(bool deleteFiles);
    Q_INVOKABLE void scrollBack();

    QList<ModelMenuSection> sections() const;
    JobControls controls() const;
    bool showCancel() const { return controls().showCancel; }
    bool showStart() const { return controls().showStart; }
    bool showFinishedActions() const { return controls().showFinishedActions; }
    bool showProgressRow() const { return controls().statusLine == JobControls::StatusLine::progress; }
    bool showErrorLine() const { return controls().statusLine == JobControls::StatusLine::error; }
    bool showQueueNotice() const { return controls().showQueueNotice; }
    bool pickersEnabled() const { return controls().pickersEnabled; }
    bool canStart() const;
    bool hasSelectedModel() const;
    ProgressText statusProgressText() const;
    QString statusText() const { return statusProgressText().text; }
    double statusProgress() const { return statusProgressText().progress; }
    bool showInfoButton() const;
    QString errorText() const;
    QString deviceText() const;
    QString modelLabel() const;
    QVariantList modelMenuEntries() const;
    QString transcriptViewName() const;
    QStringList languageLabels() const;
    int languageIndex() const;
    bool hasUrl() const;
    bool hasSourceUrl() const;
    QString revealTitle() const;
    bool scrollBackEnabled() const;

signals:
    void changed();
    void closeRequested();

private:
    void followCatalogues();
    void openSettingsTab(SettingsTab tab);

    QPointer<TranscribeJob> m_job;
    QPointer<TranscribeJobVM> m_jobVM;
    Services m_services;
    std::optional<Scheduler::TaskId> m_poll;
};
