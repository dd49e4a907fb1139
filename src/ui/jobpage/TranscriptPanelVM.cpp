/*
 * Turns a job, its view model and a set of services into the values and actions of the transcript
 * pane. Values are computed at each read from the job's status, the selected model and the
 * engines' catalogues. A single changed signal, raised by the job, its view model, the catalogues
 * and a repeating poll, tells QML to read them again. Actions are handed on to the job view model,
 * the job list, the popup or the settings sheet. The services are plain pointers that the panel
 * does not own, so those given must outlive it.
 */
#include "ui/jobpage/TranscriptPanelVM.h"

#include "model/LanguageUtils.h"
#include "model/PlatformNames.h"
#include "model/SottovoxModel.h"
#include "model/TranscribeJob.h"
#include "pipeline/JobProgressText.h"
#include "pipeline/TranscribeJobDownloadingVM.h"
#include "pipeline/TranscribeJobListVM.h"
#include "pipeline/TranscribeJobVM.h"
#include "ui/jobpage/TranscriptCopy.h"
#include "ui/joblist/JobRowActions.h"
#include "ui/joblist/JobRowTexts.h"
#include "ui/shell/GlobalContextVM.h"
#include "ui/shell/PopupTextVM.h"

#include "engines/runners/AppleModelVM.h"
#include "engines/runners/MarlowaveModelVM.h"
#include "engines/runners/SottovoxModelVM.h"
#include "engines/whispercpp/WhisperCppModelVM.h"

TranscriptPanelVM::TranscriptPanelVM(TranscribeJob* job, TranscribeJobVM* jobVM, Services services, QObject* parent)
    : QObject(parent), m_job(job), m_jobVM(jobVM), m_services(services)
{
    if (m_job)
        connect(m_job, &TranscribeJob::changed, this, &TranscriptPanelVM::changed);
    if (m_jobVM) {
        connect(m_jobVM, &TranscribeJobVM::changed, this, &TranscriptPanelVM::changed);
        followCatalogues();
    }
    // The runners' progress is read as the job row reads it: polled, not followed signal by signal.
    if (m_services.scheduler)
        m_poll = m_services.scheduler->repeat(pollInterval, [this] {
            // A tick stays silent unless the status shows the progress row, so a finished or
            // waiting job does not make the whole pane reread its values twice a second.
            if (showProgressRow())
                emit changed();
        });
}

TranscriptPanelVM::~TranscriptPanelVM()
{
    // The repeating task captures this, so it has to end before the panel is gone. m_poll is set
    // only when a scheduler was given, which is why the pointer is not checked again.
    if (m_poll)
        m_services.scheduler->cancel(*m_poll);
}

// A row that finishes downloading shows its check mark and becomes selectable.
void TranscriptPanelVM::followCatalogues()
{
    const TranscribeJobVM::Engines& engines = m_jobVM->engines();
    for (EngineModelCatalogue* catalogue : std::initializer_list<EngineModelCatalogue*>{
             engines.marlowaveModelVM, engines.sottovoxModelVM, engines.whisperCppModelVM, engines.appleModelVM}) {
        if (!catalogue)
            continue;
        connect(catalogue, &EngineModelCatalogue::modelsChanged, this, &TranscriptPanelVM::changed);
        for (SottovoxModel* row : catalogue->models())
            connect(row, &SottovoxModel::changed, this, &TranscriptPanelVM::changed);
    }
}

void TranscriptPanelVM::appear()
{
    if (!m_jobVM)
        return;
    // The languages on offer depend on the selected model, so the model is settled first.
    m_jobVM->selectModel();
    m_jobVM->selectLanguage();
}

JobControls TranscriptPanelVM::controls() const
{
    // A panel without a job, or whose job has been destroyed, shows the controls of a pending one.
    return JobControls::forStatus(m_job ? m_job->jobStatus() : JobStatus::pending);
}

bool TranscriptPanelVM::hasSelectedModel() const
{
    return m_jobVM && m_jobVM->selectedModel();
}

bool TranscriptPanelVM::hasUrl() const
{
    return m_job && m_job->url().has_value();
}

bool TranscriptPanelVM::canStart() const
{
    return hasSelectedModel() && hasUrl();
}

void TranscriptPanelVM::start()
{
    if (m_jobVM && canStart())
        m_jobVM->transcribe();
}

void TranscriptPanelVM::cancel()
{
    if (m_jobVM)
        m_jobVM->cancelTranscription();
}

void TranscriptPanelVM::restart()
{
    // The check comes before the cancel: without a model or a URL the current work is left alone,
    // rather than stopped with nothing to follow it.
    if (!m_jobVM || !canStart())
        return;
    m_jobVM->cancelTranscription();
    m_jobVM->transcribe();
}

bool TranscriptPanelVM::copyTranscription()
{
    // The operands run from left to right, so the clipboard is reached only with a job, a view
    // model and a selected model. False therefore means either that one of these is missing or
    // that the text was empty.
    return m_job && m_jobVM && hasSelectedModel() && TranscriptCopy::copyToClipboard(*m_job, m_jobVM->selectedMode());
}

// Until a piece of the work reports, a running or downloading job says what its row's badge says, rather
// than an empty line beside an empty bar.
ProgressText TranscriptPanelVM::statusProgressText() const
{
    if (!m_job || !m_jobVM)
        return {};
    const JobStatus status = m_job->jobStatus();
    ProgressText reported;
    // A failed job is asked for its progress text too, because errorText falls back on it when
    // neither the view model nor the job holds a message.
    if (status == JobStatus::running || status == JobStatus::failed) {
        const TranscribeJobVM::Engines& engines = m_jobVM->engines();
        reported = jobProgressText(m_jobVM, engines.sottovoxTranscribeVM, engines.marlowaveTranscribeVM,
                                   engines.whisperCppTranscribeVM, engines.appleTranscribeVM, m_services.reflow);
    } else if (status == JobStatus::downloading && m_services.downloads) {
        reported = downloadProgressText(m_services.downloads->activeDownloads().value(m_job->id()));
    }
    if (reported.text.isEmpty() && showProgressRow())
        reported.text = JobRowTexts::badgeText(status);
    return reported;
}

bool TranscriptPanelVM::showInfoButton() const
{
    // The button goes as soon as the reported progress leaves 0, since the note it opens is about
    // the wait for a model to load.
    return m_job && m_job->jobStatus() == JobStatus::running && statusProgress() == 0;
}

void TranscriptPanelVM::showFirstLoadInfo()
{
    if (m_services.popup)
        m_services.popup->setText(QStringLiteral("The first time loading a model may take a few minutes"));
}

// The view model's message wins whatever the job's status is, then comes the message stored on a
// failed job, and last the status text.
QString TranscriptPanelVM::errorText() const
{
    if (m_jobVM && m_jobVM->errorMessage())
        return *m_jobVM->errorMessage();
    // A failure of an earlier run, or of the download that came before any run, is kept on the job.
    if (m_job && m_job->jobStatus() == JobStatus::failed && m_job->errorMsg() && !m_job->errorMsg()->isEmpty())
        return *m_job->errorMsg();
    return statusText();
}

QString TranscriptPanelVM::deviceText() const
{
    // An unset device and an empty one are treated alike, so the line never ends after
    // "Transcribed on". The same test makes sure the optional holds a value before it is
    // dereferenced below.
    if (!m_job || m_job->jobStatus() != JobStatus::completed || m_job->computeDevice().value_or(QString()).isEmpty())
        return {};
    return QStringLiteral("Transcribed on ") + *m_job->computeDevice();
}

QList<ModelMenuSection> TranscriptPanelVM::sections() const
{
    if (!m_jobVM)
        return {};
    const TranscribeJobVM::Engines& engines = m_jobVM->engines();
    return ModelMenuSection::build(engines.marlowaveModelVM->models(), engines.sottovoxModelVM->models(),
                                   engines.whisperCppModelVM ? engines.whisperCppModelVM->models()
                                                             : QList<SottovoxModel*>{},
                                   engines.appleModelVM->models());
}

QString TranscriptPanelVM::modelLabel() const
{
    return hasSelectedModel() ? m_jobVM->selectedModel()->name() : QStringLiteral("Select Model");
}

// Each row entry carries its position in sections(), which chooseModel takes back; dividers and
// headers do not count. With two rows in the first section and one in the second, the entries are
// header, row 0/0, row 0/1, divider, header, row 1/0, so the last entry is at index 5 but is
// chosen as section 1, row 0.
QVariantList TranscriptPanelVM::modelMenuEntries() const
{
    QVariantList entries;
    const QList<ModelMenuSection> all = sections();
    for (qsizetype s = 0; s < all.size(); ++s) {
        const ModelMenuSection& section = all.at(s);
        // A section without a download tab has nowhere to send the user, so its rows are enabled
        // only once downloaded. In the other sections a row that is not downloaded stays enabled,
        // because choosing it opens the tab.
        const bool platform = !section.downloadTab.has_value();
        if (s > 0)
            entries.append(QVariantMap{{"kind", "divider"}});
        entries.append(QVariantMap{{"kind", "header"}, {"text", section.header}});
        for (qsizetype r = 0; r < section.rows.size(); ++r) {
            const SottovoxModel* row = section.rows.at(r);
            entries.append(QVariantMap{{"kind", "row"},
                                       {"text", row->name()},
                                       {"section", int(s)},
                                       {"row", int(r)},
                                       {"isDownloaded", row->isDownloaded()},
                                       {"enabled", !platform || row->isDownloaded()},
                                       {"platform", platform},
                                       {"unavailable", row->isDownloaded() ? QString()
                                                                           : row->unavailableReason().value_or(QString())}});
        }
    }
    return entries;
}

QString TranscriptPanelVM::transcriptViewName() const
{
    if (m_job && m_job->displayMode() == ScriptDisplayMode::text)
        return QStringLiteral("RunningTextView");
    return QStringLiteral("TranscriptSegmentTable");
}

// A row not downloaded yet leads to the tab that downloads it, once the menu has closed.
void TranscriptPanelVM::chooseModel(int section, int row)
{
    // The sections are built again here, so indexes from a menu filled earlier are checked against
    // the present lists, and a pair out of range does nothing.
    const QList<ModelMenuSection> all = sections();
    if (!m_jobVM || section < 0 || section >= all.size() || row < 0 || row >= all.at(section).rows.size())
        return;
    const ModelMenuSection& chosen = all.at(section);
    SottovoxModel* model = chosen.rows.at(row);
    if (model->isDownloaded()) {
        // The model is set before the language is looked at, because the list of languages follows
        // from the model.
        m_jobVM->setSelectedModel(model);
        return m_jobVM->keepLanguageOffered();
    }
    // The reason is tested before the tab, so a model that cannot be used is explained in the
    // popup instead of leading to a download.
    if (model->unavailableReason()) {
        if (m_services.popup)
            m_services.popup->setText(model->name() + " is unavailable: " + *model->unavailableReason());
        return;
    }
    if (chosen.downloadTab)
        openSettingsTab(*chosen.downloadTab);
}

void TranscriptPanelVM::openSettingsTab(SettingsTab tab)
{
    if (!m_services.globalContext || !m_services.scheduler)
        return;
    // By the time the task runs the context may have been destroyed, so it is held through a
    // QPointer and tested again. The tab is set before the sheet is shown, so the sheet already
    // has its tab when it opens.
    m_services.scheduler->schedule(std::chrono::milliseconds(0), [context = QPointer(m_services.globalContext), tab] {
        if (!context)
            return;
        context->setInitSettingsTab(tab);
        context->setShowSettingsSheet(true);
    });
}

QStringList TranscriptPanelVM::languageLabels() const
{
    QStringList labels;
    for (const LanguageOption& option : LanguageUtils::languagesForModel(m_jobVM ? m_jobVM->selectedModel() : nullptr))
        labels.append(option.label);
    return labels;
}

// The index counts in the same list that languageLabels shows and chooseLanguage reads, so 2 is
// the third label. It is -1 when no language is selected, and also when the selected one is not
// offered for the model.
int TranscriptPanelVM::languageIndex() const
{
    if (!m_jobVM || !m_jobVM->selectedLanguage())
        return -1;
    return int(LanguageUtils::languagesForModel(m_jobVM->selectedModel()).indexOf(*m_jobVM->selectedLanguage()));
}

void TranscriptPanelVM::chooseLanguage(int index)
{
    const QList<LanguageOption> options = LanguageUtils::languagesForModel(m_jobVM ? m_jobVM->selectedModel() : nullptr);
    if (index >= 0 && index < options.size())
        m_jobVM->setSelectedLanguage(options.at(index));
}

bool TranscriptPanelVM::hasSourceUrl() const
{
    return m_job && m_job->sourceUrl().has_value();
}

QString TranscriptPanelVM::revealTitle() const
{
    return PlatformNames::forThisSystem(QStringLiteral("Show source file in Finder"));
}

void TranscriptPanelVM::revealSourceFile()
{
    JobRowActions().revealSourceFile(m_job);
}

void TranscriptPanelVM::openWebLink()
{
    // This covers both a missing job and a missing link, since either would make the dereference
    // below invalid.
    if (hasSourceUrl())
        JobRowActions().openWebLink(*m_job->sourceUrl());
}

void TranscriptPanelVM::deleteSource()
{
    if (m_jobVM)
        m_jobVM->deleteSourceAndCachedWav(m_job);
}

// The page goes first, so nothing on it reads the view models the list is about to drop.
void TranscriptPanelVM::deleteThisJob(bool deleteFiles)
{
    if (!m_job || !m_services.jobList)
        return;
    // The id is copied before the page is asked to close, because both list calls still need it
    // when the job itself may be going away.
    const QString id = m_job->id();
    emit closeRequested();
    m_services.jobList->removeJobVMs(id);
    m_services.jobList->deleteJob(id, deleteFiles);
}

void TranscriptPanelVM::scrollBack()
{
    if (m_jobVM)
        m_jobVM->setBackToCurrentSegment(true);
}

bool TranscriptPanelVM::scrollBackEnabled() const
{
    return m_job && m_job->showVideoSubtitle();
}
