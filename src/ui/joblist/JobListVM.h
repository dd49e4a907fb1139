#pragma once

#include "model/Scheduler.h"
#include "pipeline/ProgressText.h"
#include "ui/joblist/JobListFilter.h"
#include "ui/joblist/JobRowModel.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

class BatchExportViewVM;
class TranscribeExportViewVM;
class SheetPresenter;
class JobRowProgress;
class TranscribeJob;
class TranscribeJobDownloadingVM;
class TranscribeJobListVM;

// The job list screen's state and rules: the three filters (search applied 300 ms after the last
// keystroke), the flattened lines, expanded batches, selection, and deletion one job at a time.
class JobListVM : public QObject {
    Q_OBJECT
    Q_MOC_INCLUDE("ui/joblist/JobRowProgress.h")
    Q_PROPERTY(QString category READ category WRITE setCategory NOTIFY categoryChanged)
    Q_PROPERTY(QString navigationTitle READ navigationTitle NOTIFY categoryChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString debouncedSearchText READ debouncedSearchText NOTIFY debouncedSearchTextChanged)
    Q_PROPERTY(QStringList statusMenu READ statusMenu CONSTANT)
    Q_PROPERTY(int selectedStatusIndex READ selectedStatusIndex WRITE setSelectedStatusIndex NOTIFY selectedStatusChanged)
    Q_PROPERTY(QAbstractListModel* rows READ rows CONSTANT)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY listedChanged)
    Q_PROPERTY(bool isSelectionEnabled READ isSelectionEnabled WRITE setIsSelectionEnabled NOTIFY isSelectionEnabledChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(bool isAllSelected READ isAllSelected WRITE setIsAllSelected NOTIFY selectionChanged)
    Q_PROPERTY(bool showDeleteConfirmation READ showDeleteConfirmation NOTIFY showDeleteConfirmationChanged)
    Q_PROPERTY(bool isDeletingJobs READ isDeletingJobs NOTIFY isDeletingJobsChanged)
    Q_PROPERTY(QObject* batchExport READ batchExport NOTIFY batchExportChanged)
    Q_PROPERTY(QObject* jobExport READ jobExport NOTIFY jobExportChanged)

public:
    static constexpr std::chrono::milliseconds searchDebounce{300};

    JobListVM(TranscribeJobListVM& jobList, Scheduler& scheduler, QObject* parent = nullptr);
    ~JobListVM() override;

    QString category() const { return rawValue(m_filter.category); }
    void setCategory(const QString& category);
    QString navigationTitle() const;
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    QString debouncedSearchText() const { return m_filter.searchText; }
    static QStringList statusMenu();
    int selectedStatusIndex() const;
    void setSelectedStatusIndex(int index);
    JobRowModel* rows() { return &m_rows; }
    bool isEmpty() const { return m_listed.isEmpty(); }
    const QList<TranscribeJob*>& listed() const { return m_listed; }

    bool isSelectionEnabled() const { return m_isSelectionEnabled; }
    void setIsSelectionEnabled(bool enabled);
    const QSet<QString>& selectedJobIds() const { return m_selectedJobIds; }
    int selectedCount() const { return int(m_selectedJobIds.size()); }
    bool isAllSelected() const;
    void setIsAllSelected(bool all);
    Q_INVOKABLE void setSelected(const QString& jobId, bool selected);
    // The listed jobs that are selected, in listed order: what export and deletion act on.
    Q_INVOKABLE QList<QObject*> selectedJobs() const;

    // Where rows of downloading jobs read their progress; none leaves it at 0.
    void setDownloads(TranscribeJobDownloadingVM* downloads) { m_downloads = downloads; }
    // Where the batch export sheet is presented, over the frontmost sheet.
    void setSheetPresenter(SheetPresenter* sheets);
    // The live progress of a job's row, kept here per job until the job leaves the list.
    Q_INVOKABLE JobRowProgress* rowProgress(QObject* job);
    // What went wrong with a failed job's run, as its job view model tells it; empty when it says nothing.
    Q_INVOKABLE QString errorMessage(QObject* job);

    // The export sheet's view model over the listed selected jobs, while the sheet is open. The list owns
    // it and deletes it only after the sheet has let go of it.
    QObject* batchExport() const;
    Q_INVOKABLE void openBatchExport();
    Q_INVOKABLE void closeBatchExport();
    // The single-job export sheet's view model for the job a row's menu chose, owned the same way.
    QObject* jobExport() const;
    Q_INVOKABLE void openJobExport(QObject* job);
    Q_INVOKABLE void closeJobExport();

    const QSet<QString>& expandedBatchIds() const { return m_expandedBatchIds; }
    Q_INVOKABLE void toggleBatch(const QString& groupKey);

    bool showDeleteConfirmation() const { return m_showDeleteConfirmation; }
    bool isDeletingJobs() const { return m_isDeletingJobs; }
    // One job, or a batch's virtual job (the whole batch goes).
    Q_INVOKABLE void requestDelete(QObject* job);
    Q_INVOKABLE void deleteSelectedJobs();
    Q_INVOKABLE void confirmDelete(bool deleteFiles);
    Q_INVOKABLE void cancelDelete();

signals:
    void categoryChanged();
    void searchTextChanged();
    void debouncedSearchTextChanged();
    void selectedStatusChanged();
    void listedChanged();
    void isSelectionEnabledChanged();
    void selectionChanged();
    void showDeleteConfirmationChanged();
    void isDeletingJobsChanged();
    void batchExportChanged();
    void jobExportChanged();
    // The filters changed: the view goes back to the top of the list.
    void scrollToTop();

private:
    void refresh();
    void watchJobs();
    void dropGoneRowProgress();
    ProgressText currentProgress(TranscribeJob& job);
    void onJobChanged(TranscribeJob* job);
    void setSelection(QSet<QString> ids);
    void setShowDeleteConfirmation(bool show);
    void performDelete(QList<QPointer<TranscribeJob>> jobs, bool deleteFiles);
    void scheduleNextDelete(bool deleteFiles);
    void deleteNext(bool deleteFiles);
    bool isDeletable(const TranscribeJob& job) const;
    void finishDelete();

    TranscribeJobListVM& m_jobList;
    Scheduler& m_scheduler;
    JobListFilter m_filter;
    QString m_searchText;
    std::optional<Scheduler::TaskId> m_searchDebounceTask;
    QList<TranscribeJob*> m_listed;
    QSet<TranscribeJob*> m_listedSet;
    JobRowModel m_rows;
    QSet<QString> m_expandedBatchIds;
    bool m_isSelectionEnabled = false;
    QSet<QString> m_selectedJobIds;
    QPointer<TranscribeJob> m_jobToDelete;
    QList<QPointer<TranscribeJob>> m_jobsToDelete;
    bool m_showDeleteConfirmation = false;
    bool m_isDeletingJobs = false;
    QList<QPointer<TranscribeJob>> m_deleteQueue;
    QList<QMetaObject::Connection> m_jobConnections;
    TranscribeJobDownloadingVM* m_downloads = nullptr;
    QHash<TranscribeJob*, JobRowProgress*> m_rowProgress;
    QPointer<BatchExportViewVM> m_batchExport;
    QPointer<TranscribeExportViewVM> m_jobExport;
    QPointer<SheetPresenter> m_sheets;
};
