/*
 * Holds the state of the job list screen and turns each change into a new set of lines. A change
 * of filter or of the job set runs refresh, which filters the jobs, groups them by day and hands
 * flattened lines to the row model; a change inside one job only repaints its lines unless it
 * enters or leaves the filter. Deletion goes from request through confirmation to a queue worked
 * off by the scheduler. Selection is kept as job ids, apart from the filters, while selected jobs
 * are looked up among the listed ones.
 */
#include "ui/joblist/JobListVM.h"

#include "model/TranscribeJob.h"
#include "pipeline/JobProgressText.h"
#include "pipeline/TranscribeJobDownloadingVM.h"
#include "pipeline/TranscribeJobListVM.h"
#include "pipeline/TranscribeJobVM.h"
#include "ui/export/BatchExportViewVM.h"
#include "ui/export/TranscribeExportViewVM.h"
#include "ui/shell/SheetRelease.h"
#include "ui/joblist/JobRowProgress.h"
#include "ui/joblist/JobRowSequence.h"

#include <QQmlEngine>

namespace {

// "All" first, then every status in declaration order.
const QList<std::optional<JobStatus>>& statusValues()
{
    // Built once, on first use. The menu labels and the selected index both follow this order, so
    // index 0 means no status filter.
    static const QList<std::optional<JobStatus>> values = [] {
        QList<std::optional<JobStatus>> all{std::nullopt};
        for (JobStatus status : allCases<JobStatus>())
            all.append(status);
        return all;
    }();
    return values;
}

} // namespace

JobListVM::JobListVM(TranscribeJobListVM& jobList, Scheduler& scheduler, QObject* parent)
    : QObject(parent), m_jobList(jobList), m_scheduler(scheduler), m_rows(scheduler)
{
    // The job set changed, so connections and progress objects tied to the old jobs are renewed
    // before the lines are rebuilt.
    connect(&m_jobList, &TranscribeJobListVM::jobsChanged, this, [this] {
        watchJobs();
        dropGoneRowProgress();
        refresh();
    });
    watchJobs();
    refresh();
}

JobListVM::~JobListVM()
{
    // The pending search task captures a plain this pointer, so it must not run after destruction.
    if (m_searchDebounceTask)
        m_scheduler.cancel(*m_searchDebounceTask);
}

void JobListVM::setCategory(const QString& category)
{
    // An unknown category name leaves the filter as it is.
    const std::optional<JobListCategory> value = fromRawValue<JobListCategory>(category);
    if (!value || *value == m_filter.category)
        return;
    m_filter.category = *value;
    emit categoryChanged();
    refresh();
    emit scrollToTop();
}

QString JobListVM::navigationTitle() const
{
    switch (m_filter.category) {
    case JobListCategory::all:
        return QStringLiteral("Dashboard");
    case JobListCategory::files:
        return QStringLiteral("Files");
    case JobListCategory::recordings:
        return QStringLiteral("Recordings");
    case JobListCategory::youtube:
        return QStringLiteral("YouTube");
    case JobListCategory::bulks:
        return QStringLiteral("Bulks");
    }
    return {};
}

void JobListVM::setSearchText(const QString& text)
{
    if (text == m_searchText)
        return;
    // This text follows each keystroke, while the filter's own copy changes only when the delayed
    // task runs.
    m_searchText = text;
    emit searchTextChanged();
    // Each new text replaces the waiting task: with changes at 0 ms and 200 ms, the list refreshes
    // once, at 500 ms.
    if (m_searchDebounceTask)
        m_scheduler.cancel(*m_searchDebounceTask);
    m_searchDebounceTask = m_scheduler.schedule(searchDebounce, [this, text] {
        // The task is running now, so its id is dropped before a later keystroke or the destructor
        // could cancel it.
        m_searchDebounceTask.reset();
        // A letter typed and removed within the delay ends at the text already applied, so nothing
        // is rebuilt or scrolled.
        if (text == m_filter.searchText)
            return;
        m_filter.searchText = text;
        emit debouncedSearchTextChanged();
        refresh();
        emit scrollToTop();
    });
}

QStringList JobListVM::statusMenu()
{
    QStringList labels;
    for (const std::optional<JobStatus>& status : statusValues()) {
        if (!status) {
            labels.append(QStringLiteral("All"));
            continue;
        }
        QString label = rawValue(*status);
        // Only the first letter is raised; this needs a raw value that is not empty.
        label[0] = label[0].toUpper();
        labels.append(label);
    }
    return labels;
}

int JobListVM::selectedStatusIndex() const
{
    return int(statusValues().indexOf(m_filter.status));
}

void JobListVM::setSelectedStatusIndex(int index)
{
    if (index < 0 || index >= statusValues().size() || statusValues().at(index) == m_filter.status)
        return;
    m_filter.status = statusValues().at(index);
    emit selectedStatusChanged();
    refresh();
    emit scrollToTop();
}

void JobListVM::watchJobs()
{
    // The old connections go first, or a job present before and after the change would report each
    // change twice.
    for (const QMetaObject::Connection& connection : std::as_const(m_jobConnections))
        disconnect(connection);
    m_jobConnections.clear();
    for (TranscribeJob* job : m_jobList.jobs())
        m_jobConnections.append(connect(job, &TranscribeJob::changed, this, [this, job] { onJobChanged(job); }));
}

void JobListVM::refresh()
{
    const bool wasEmpty = m_listed.isEmpty();
    // The list gives the order and the set gives quick membership tests in onJobChanged, so the
    // two must be replaced together.
    m_listed = m_filter.listed(m_jobList.jobs());
    m_listedSet = QSet<TranscribeJob*>(m_listed.cbegin(), m_listed.cend());
    m_rows.setRows(JobRowSequence::build(JobListFilter::groupByDay(m_listed), m_expandedBatchIds), m_expandedBatchIds);
    emit listedChanged();
    // The answer of isAllSelected depends on the number of listed jobs, so it can change here
    // although no id was selected or removed.
    if (wasEmpty != m_listed.isEmpty() || m_isSelectionEnabled)
        emit selectionChanged();
}

void JobListVM::onJobChanged(TranscribeJob* job)
{
    // Compares whether the job should be listed with whether it is. With the status filter on
    // running, a job that stops running is still in the set but no longer passes, so the list is
    // rebuilt; otherwise repainting its lines is enough.
    if (m_filter.passes(*job) != m_listedSet.contains(job))
        refresh();
    else
        m_rows.jobChanged(job);
}

void JobListVM::setIsSelectionEnabled(bool enabled)
{
    if (enabled == m_isSelectionEnabled)
        return;
    m_isSelectionEnabled = enabled;
    emit isSelectionEnabledChanged();
    // Leaving selection mode drops the selection, so it does not come back when the mode is turned
    // on again.
    if (!enabled)
        setSelection({});
}

bool JobListVM::isAllSelected() const
{
    // A comparison of counts: selected jobs that the filters hide still count.
    return !m_listed.isEmpty() && m_selectedJobIds.size() == m_listed.size();
}

void JobListVM::setIsAllSelected(bool all)
{
    // Starts from an empty set, so selecting all also drops ids the filters hide, and passing
    // false clears everything.
    QSet<QString> ids;
    if (all)
        for (const TranscribeJob* job : std::as_const(m_listed))
            ids.insert(job->id());
    setSelection(ids);
}

void JobListVM::setSelected(const QString& jobId, bool selected)
{
    QSet<QString> ids = m_selectedJobIds;
    if (selected)
        ids.insert(jobId);
    else
        ids.remove(jobId);
    setSelection(ids);
}

// Each change of the selection goes through here, which keeps the row model's copy and the signal
// in step with the ids.
void JobListVM::setSelection(QSet<QString> ids)
{
    if (ids == m_selectedJobIds)
        return;
    m_selectedJobIds = std::move(ids);
    m_rows.setSelectedJobIds(m_selectedJobIds);
    emit selectionChanged();
}

QList<QObject*> JobListVM::selectedJobs() const
{
    QList<QObject*> jobs;
    for (TranscribeJob* job : m_listed)
        if (m_selectedJobIds.contains(job->id()))
            jobs.append(job);
    return jobs;
}

void JobListVM::toggleBatch(const QString& groupKey)
{
    // remove reports whether the key was there, so one call both collapses an open batch and
    // detects a closed one. The filters are untouched, so the listed jobs are reused.
    if (!m_expandedBatchIds.remove(groupKey))
        m_expandedBatchIds.insert(groupKey);
    m_rows.setRows(JobRowSequence::build(JobListFilter::groupByDay(m_listed), m_expandedBatchIds), m_expandedBatchIds);
}

void JobListVM::setShowDeleteConfirmation(bool show)
{
    if (show == m_showDeleteConfirmation)
        return;
    m_showDeleteConfirmation = show;
    emit showDeleteConfirmationChanged();
}

void JobListVM::requestDelete(QObject* job)
{
    // An object that is not a job gives null, and then no confirmation is shown.
    m_jobToDelete = qobject_cast<TranscribeJob*>(job);
    if (m_jobToDelete)
        setShowDeleteConfirmation(true);
}

void JobListVM::deleteSelectedJobs()
{
    m_jobsToDelete.clear();
    for (QObject* job : selectedJobs())
        m_jobsToDelete.append(qobject_cast<TranscribeJob*>(job));
    setShowDeleteConfirmation(true);
}

void JobListVM::confirmDelete(bool deleteFiles)
{
    setShowDeleteConfirmation(false);
    // A list of several jobs takes precedence over the single one.
    if (!m_jobsToDelete.isEmpty())
        performDelete(m_jobsToDelete, deleteFiles);
    else if (m_jobToDelete)
        performDelete({m_jobToDelete}, deleteFiles);
}

void JobListVM::cancelDelete()
{
    m_jobToDelete.clear();
    m_jobsToDelete.clear();
    setShowDeleteConfirmation(false);
}

// Takes the list by value: confirmDelete passes m_jobsToDelete itself, which is cleared here
// before the queue takes over the copy.
void JobListVM::performDelete(QList<QPointer<TranscribeJob>> jobs, bool deleteFiles)
{
    m_jobToDelete.clear();
    m_jobsToDelete.clear();
    m_deleteQueue = std::move(jobs);
    m_isDeletingJobs = true;
    emit isDeletingJobsChanged();
    scheduleNextDelete(deleteFiles);
}

void JobListVM::scheduleNextDelete(bool deleteFiles)
{
    // The task id is not kept, so the destructor cannot cancel this task; the guarded pointer
    // turns it into a no-op once the list is gone.
    m_scheduler.schedule(std::chrono::milliseconds(0), [self = QPointer<JobListVM>(this), deleteFiles] {
        if (self)
            self->deleteNext(deleteFiles);
    });
}

// One job per turn of the event loop, so the overlay stays drawn while the list shrinks.
void JobListVM::deleteNext(bool deleteFiles)
{
    // The turn after the last job finds the queue empty and ends the chain.
    if (m_deleteQueue.isEmpty()) {
        finishDelete();
        return;
    }
    const QPointer<TranscribeJob> job = m_deleteQueue.takeFirst();
    // A job destroyed while it waited in the queue reads as null; it and jobs that may not be
    // deleted are skipped, and the queue moves on.
    if (job && isDeletable(*job)) {
        // The id is copied first, because the job may not outlive the calls that delete it.
        const QString id = job->id();
        m_jobList.removeJobVMs(id);
        if (job->isBatchVirtualJob() == true)
            m_jobList.deleteBatch(id, deleteFiles);
        else
            m_jobList.deleteJob(id, deleteFiles);
    }
    scheduleNextDelete(deleteFiles);
}

// A running job keeps its record, and so does a batch with a running member: its runner is still
// writing to that record.
bool JobListVM::isDeletable(const TranscribeJob& job) const
{
    if (job.jobStatus() == JobStatus::running)
        return false;
    if (job.isBatchVirtualJob() != true)
        return true;
    const QList<TranscribeJob*> all = m_jobList.jobs();
    return std::none_of(all.cbegin(), all.cend(), [&](const TranscribeJob* other) {
        // The virtual job itself is left out, as its own status was tested above.
        return other != &job && other->batchId() == job.batchId() && other->jobStatus() == JobStatus::running;
    });
}

void JobListVM::finishDelete()
{
    // Clears the ids of deleted jobs along with those of any that were skipped.
    setSelection({});
    m_isDeletingJobs = false;
    emit isDeletingJobsChanged();
}

JobRowProgress* JobListVM::rowProgress(QObject* job)
{
    auto* record = qobject_cast<TranscribeJob*>(job);
    if (!record)
        return nullptr;
    // A reference into the hash: a new key starts as null, and the assignment below fills its
    // entry in place.
    JobRowProgress*& progress = m_rowProgress[record];
    if (!progress) {
        progress = new JobRowProgress(*record, [this](TranscribeJob& of) { return currentProgress(of); }, m_scheduler, this);
        // Rows come and go while scrolling; the list owns what they show, never the view's collector.
        QQmlEngine::setObjectOwnership(progress, QQmlEngine::CppOwnership);
    }
    return progress;
}

QString JobListVM::errorMessage(QObject* job)
{
    auto* record = qobject_cast<TranscribeJob*>(job);
    if (!record)
        return {};
    // Every failure is stored with the job, so the stored reason is the newest; a run's message covers the moment before.
    if (const std::optional<QString> stored = record->errorMsg(); stored && !stored->isEmpty())
        return *stored;
    // Reached only when the job stores no reason or an empty one.
    return m_jobList.getTranscribeJobVM(record)->errorMessage().value_or(QString());
}

void JobListVM::dropGoneRowProgress()
{
    const QList<TranscribeJob*> jobs = m_jobList.jobs();
    const QSet<TranscribeJob*> present(jobs.cbegin(), jobs.cend());
    // The keys are only compared, never dereferenced, since a job that left the list may already
    // be destroyed.
    for (auto it = m_rowProgress.begin(); it != m_rowProgress.end();) {
        if (present.contains(it.key())) {
            ++it;
            continue;
        }
        // Deletion waits for the event loop, so a row still using the object in this turn does not
        // lose it midway.
        it.value()->deleteLater();
        it = m_rowProgress.erase(it);
    }
}

ProgressText JobListVM::currentProgress(TranscribeJob& job)
{
    switch (job.jobStatus()) {
    case JobStatus::running:
    case JobStatus::failed:
        return jobProgressText(m_jobList.getTranscribeJobVM(&job), m_jobList.getSottovoxTranscribeVM(&job),
                               m_jobList.getMarlowaveTranscribeVM(&job), m_jobList.getWhisperCppTranscribeVM(&job),
                               m_jobList.getAppleTranscribeVM(&job), m_jobList.getSubtitleReflowVM(&job));
    case JobStatus::downloading:
        // With no download source set, a null pointer is passed on.
        return downloadProgressText(m_downloads ? m_downloads->activeDownloads().value(job.id()) : nullptr);
    default:
        return {};
    }
}

QObject* JobListVM::batchExport() const
{
    return m_batchExport;
}

void JobListVM::openBatchExport()
{
    // Closes an earlier export first, so its view model is not left behind when the pointer is
    // overwritten.
    closeBatchExport();
    QList<TranscribeJob*> jobs;
    for (QObject* job : selectedJobs())
        jobs.append(qobject_cast<TranscribeJob*>(job));
    m_batchExport = new BatchExportViewVM(jobs, m_scheduler, this);
    QQmlEngine::setObjectOwnership(m_batchExport, QQmlEngine::CppOwnership);
    emit batchExportChanged();
    if (m_sheets)
        m_sheets->present(QStringLiteral("BatchExportView"), m_batchExport);
}

void JobListVM::setSheetPresenter(SheetPresenter* sheets)
{
    m_sheets = sheets;
    connect(sheets, &SheetPresenter::dismissed, this, [this](QObject* sheet) {
        // The signal reports any sheet, so it is matched by pointer. The null test matters because
        // a null sheet would equal an export pointer that is unset.
        if (sheet && sheet == m_batchExport)
            closeBatchExport();
        else if (sheet && sheet == m_jobExport)
            closeJobExport();
    });
}

void JobListVM::closeBatchExport()
{
    closeSheet(m_sheets.data(), m_batchExport, [this] { emit batchExportChanged(); });
}

QObject* JobListVM::jobExport() const
{
    return m_jobExport;
}

void JobListVM::openJobExport(QObject* job)
{
    auto* record = qobject_cast<TranscribeJob*>(job);
    if (!record)
        return;
    // Closed only once the argument proves to be a job, so a wrong object leaves an open sheet
    // alone.
    closeJobExport();
    m_jobExport = new TranscribeExportViewVM(record, this);
    QQmlEngine::setObjectOwnership(m_jobExport, QQmlEngine::CppOwnership);
    emit jobExportChanged();
    if (m_sheets)
        m_sheets->present(QStringLiteral("TranscribeExportView"), m_jobExport);
}

void JobListVM::closeJobExport()
{
    closeSheet(m_sheets.data(), m_jobExport, [this] { emit jobExportChanged(); });
}
