/*
 * Ties the main window's navigation, file import, sheets and theme toggle together for QML.
 * Imported files become jobs in the job list, and a single new one opens its page by replacing the
 * path. Each sheet has a flag and a QPointer: showSheet raises the flag and creates the state
 * object, and the close method lowers the flag again, whether the sheet asked to close or the
 * presenter reported it dismissed. Confirmed sheets hand their result back through callbacks that
 * create or store jobs here.
 */
#include "ui/shell/MainWindowVM.h"

#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"
#include "model/ModelContext.h"
#include "pipeline/JobListAccess.h"
#include "ui/intake/BulkHandOff.h"
#include "ui/intake/BulkTranscribeCreateSheetVM.h"
#include "ui/intake/MediaImport.h"
#include "ui/intake/UrlDownloadVM.h"
#include "ui/recording/RecordingSheets.h"
#include "ui/shell/SheetRelease.h"

#include <QQmlEngine>

MainWindowVM::MainWindowVM(JobListAccess& jobList, SystemSettingVM& settings, GlobalContextVM& globalContext,
                           Scheduler& scheduler, SheetPresenter& sheets, const BulkModelCatalogues& catalogues,
                           QObject* parent)
    : QObject(parent), m_jobList(jobList), m_settings(settings), m_globalContext(globalContext), m_scheduler(scheduler),
      m_catalogues(catalogues), m_sheets(sheets)
{
    // A sheet that left the stack (Escape, or its own close) is let go here.
    connect(&m_sheets, &SheetPresenter::dismissed, this, [this](QObject* sheet) {
        // The null test matters because an empty QPointer equals a null sheet, which would
        // otherwise count as the download sheet being dismissed.
        if (sheet && sheet == m_downloadSheet)
            closeDownloadSheet();
        else if (sheet && sheet == m_bulkSheet)
            closeBulkSheet();
    });
}

void MainWindowVM::openMeetingRecording(const QString& app)
{
    emit meetingRecordingRequested(app);
}

void MainWindowVM::setSelectedCategory(const QString& category)
{
    if (category == m_selectedCategory)
        return;
    m_selectedCategory = category;
    emit selectedCategoryChanged();
}

void MainWindowVM::setIsDropTarget(bool target)
{
    if (target == m_isDropTarget)
        return;
    m_isDropTarget = target;
    emit isDropTargetChanged();
}

// The path holds QPointers, so a job destroyed while on the path reads as null here instead of
// dangling.
QObject* MainWindowVM::currentJob() const
{
    return m_path.isEmpty() ? nullptr : m_path.last().data();
}

// Null, or an object that is not a TranscribeJob, fails the cast and leaves the path as it was.
void MainWindowVM::openJob(QObject* job)
{
    // A job's page leads to no other job, so the page opened takes the place of any page shown and
    // Back always returns to the list.
    if (auto* record = qobject_cast<TranscribeJob*>(job)) {
        m_path = {record};
        emit pathChanged();
    }
}

void MainWindowVM::closeJob()
{
    if (m_path.isEmpty())
        return;
    m_path.removeLast();
    emit pathChanged();
}

void MainWindowVM::leaveJob(QObject* job)
{
    if (m_path.removeIf([job](const QPointer<TranscribeJob>& entry) { return entry == job; }) > 0)
        emit pathChanged();
}

// Picked and dropped files alike: the media become jobs, and what is not media is named in a toast.
int MainWindowVM::importFiles(const QList<QUrl>& urls)
{
    const MediaImport::Selection selection = MediaImport::select(urls);
    // Refusals don't stop the import: one media file dropped with one refused file raises the
    // toast, opens the new job's page and returns 1. With two media files the page shown stays and
    // the result is 2.
    if (!selection.refused.isEmpty())
        emit importRefused(MediaImport::refusalText(selection.refused));
    const QList<TranscribeJob*> jobs = MediaImport::importFiles(selection.media, m_jobList, m_settings, this);
    if (jobs.size() == 1)
        openJob(jobs.first());
    return int(jobs.size());
}

bool MainWindowVM::importDroppedUrls(const QList<QUrl>& urls)
{
    // The category changes before the files are examined, so the switch stays even when none of
    // them is media.
    if (m_selectedCategory != QLatin1String("all") && m_selectedCategory != QLatin1String("files"))
        setSelectedCategory(QStringLiteral("files"));
    return importFiles(urls) > 0;
}

void MainWindowVM::setRecordingSheets(RecordingSheets* sheets)
{
    // The pointer is kept without taking ownership, and the callback captures this window state,
    // so it must not be called once this object is gone. With null, showSheet ignores the two
    // recording names.
    m_recordingSheets = sheets;
    if (sheets)
        sheets->openJob = [this](TranscribeJob* job) { openJob(job); };
}

void MainWindowVM::showSheet(const QString& name)
{
    if (m_recordingSheets && name == QLatin1String("recording"))
        m_recordingSheets->showRecordingSheet();
    if (m_recordingSheets && name == QLatin1String("appRecording"))
        m_recordingSheets->showAppRecordingSheet();
    const std::pair<const char*, bool*> sheets[] = {
        {"youtube", &m_showYouTubeSheet},
        {"bulk", &m_showBulkTranscribeSheet},
    };
    // A flag that is already up makes the request a no-op, so a second state object never replaces
    // one still shown. The signal comes after the sheet is created, so QML reads the flag and the
    // new object together.
    for (const auto& [sheetName, flag] : sheets)
        if (name == QLatin1String(sheetName) && !*flag) {
            *flag = true;
            if (flag == &m_showYouTubeSheet)
                openDownloadSheet();
            if (flag == &m_showBulkTranscribeSheet)
                openBulkSheet();
            emit sheetsChanged();
        }
}

QObject* MainWindowVM::downloadSheet() const
{
    return m_downloadSheet;
}

void MainWindowVM::openDownloadSheet()
{
    m_downloadSheet = new UrlDownloadVM(m_settings, m_globalContext, m_scheduler,
                                        [this](TranscribeJob* job) { addDownloadJob(job); }, this);
    // The object is exposed to QML but its lifetime is managed here, so the engine must not
    // garbage-collect it.
    QQmlEngine::setObjectOwnership(m_downloadSheet, QQmlEngine::CppOwnership);
    // Queued, so that the sheet's own method which emitted the signal has returned before closing
    // begins.
    connect(m_downloadSheet, &UrlDownloadVM::dismissRequested, this, &MainWindowVM::closeDownloadSheet,
            Qt::QueuedConnection);
    m_sheets.present(QStringLiteral("YouTubeDownloadSheet"), m_downloadSheet);
}

void MainWindowVM::closeDownloadSheet()
{
    closeSheet(&m_sheets, m_downloadSheet, [this] {
        // showSheet opens this sheet only while the flag is down, so lowering it is what allows
        // the next opening.
        m_showYouTubeSheet = false;
        emit sheetsChanged();
    });
}

QObject* MainWindowVM::bulkSheet() const
{
    return m_bulkSheet;
}

// The sheet picks its starting model when it is shown; a confirmation becomes a batch at once.
void MainWindowVM::openBulkSheet()
{
    // The confirmation time is taken when the callback runs, not when the sheet opens.
    m_bulkSheet = new BulkTranscribeCreateSheetVM(
        m_settings, m_catalogues, m_scheduler,
        [this](const BulkTranscriptionConfig& config) { createBulkExportJob(config, m_scheduler.now()); }, this);
    QQmlEngine::setObjectOwnership(m_bulkSheet, QQmlEngine::CppOwnership);
    // Runs before present, so the sheet already has its model when it appears.
    m_bulkSheet->selectInitialModel();
    connect(m_bulkSheet, &BulkTranscribeCreateSheetVM::dismissRequested, this, &MainWindowVM::closeBulkSheet,
            Qt::QueuedConnection);
    m_sheets.present(QStringLiteral("BulkTranscribeCreateSheet"), m_bulkSheet);
}

void MainWindowVM::closeBulkSheet()
{
    closeSheet(&m_sheets, m_bulkSheet, [this] {
        m_showBulkTranscribeSheet = false;
        emit sheetsChanged();
    });
}

void MainWindowVM::createBulkExportJob(const BulkTranscriptionConfig& config, const QDateTime& confirmedAt)
{
    BulkHandOff::create(config, confirmedAt, m_jobList, m_settings, this);
}

void MainWindowVM::addDownloadJob(TranscribeJob* job)
{
    // The job is inserted and the context saved before the list receives it.
    m_jobList.modelContext().insert(job);
    m_jobList.saveContext();
    m_jobList.prependJob(job);
}

QString MainWindowVM::themeIconName(bool systemIsDark) const
{
    const QString theme = m_settings.theme();
    if (theme == QLatin1String("dark"))
        return QStringLiteral("moon.fill");
    if (theme == QLatin1String("light"))
        return QStringLiteral("sun.max.fill");
    return systemIsDark ? QStringLiteral("moon.fill") : QStringLiteral("sun.max.fill");
}

// A click always leaves "auto" for the opposite of what is on screen: "auto" on a dark system
// gives "light", and further clicks alternate "dark" and "light". An unknown stored value goes to
// "auto".
QString MainWindowVM::nextTheme(const QString& theme, bool systemIsDark)
{
    if (theme == QLatin1String("light"))
        return QStringLiteral("dark");
    if (theme == QLatin1String("dark"))
        return QStringLiteral("light");
    if (theme == QLatin1String("auto"))
        return systemIsDark ? QStringLiteral("light") : QStringLiteral("dark");
    return QStringLiteral("auto");
}

void MainWindowVM::toggleTheme(bool systemIsDark)
{
    m_settings.setTheme(nextTheme(m_settings.theme(), systemIsDark));
    m_settings.save();
}
