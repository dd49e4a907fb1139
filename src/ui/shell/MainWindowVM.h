#pragma once

#include "pipeline/BulkTranscriptionConfig.h"
#include "ui/intake/BulkModelCatalogues.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

class GlobalContextVM;
class JobListAccess;
class RecordingSheets;
class Scheduler;
class BulkTranscribeCreateSheetVM;
class SheetPresenter;
class UrlDownloadVM;
class SystemSettingVM;
class TranscribeJob;

// The main window's own state: the category the sidebar chose, the navigation path (the page of its
// last job is shown), the drop target's hover flag, the sheet flags, and the light/dark toggle.
// Media files reach the list through importFiles, whether picked in a dialog or dropped.
class MainWindowVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString selectedCategory READ selectedCategory WRITE setSelectedCategory NOTIFY selectedCategoryChanged)
    Q_PROPERTY(QObject* currentJob READ currentJob NOTIFY pathChanged)
    Q_PROPERTY(bool isDropTarget READ isDropTarget WRITE setIsDropTarget NOTIFY isDropTargetChanged)
    Q_PROPERTY(bool showYouTubeSheet MEMBER m_showYouTubeSheet NOTIFY sheetsChanged)
    Q_PROPERTY(bool showBulkTranscribeSheet MEMBER m_showBulkTranscribeSheet NOTIFY sheetsChanged)
    // The web-video sheet's state while it is shown; a fresh one each time it opens, presented over the
    // frontmost sheet.
    Q_PROPERTY(QObject* downloadSheet READ downloadSheet NOTIFY sheetsChanged)
    // The bulk sheet's state while it is shown; a fresh one each time it opens.
    Q_PROPERTY(QObject* bulkSheet READ bulkSheet NOTIFY sheetsChanged)

public:
    // The bulk sheet chooses its model from catalogues.
    MainWindowVM(JobListAccess& jobList, SystemSettingVM& settings, GlobalContextVM& globalContext,
                 Scheduler& scheduler, SheetPresenter& sheets, const BulkModelCatalogues& catalogues = {},
                 QObject* parent = nullptr);

    QString selectedCategory() const { return m_selectedCategory; }
    void setSelectedCategory(const QString& category);
    bool isDropTarget() const { return m_isDropTarget; }
    void setIsDropTarget(bool target);

    const QList<QPointer<TranscribeJob>>& path() const { return m_path; }
    QObject* currentJob() const;
    Q_INVOKABLE void openJob(QObject* job);
    Q_INVOKABLE void closeJob();
    // Takes every entry of this job off the path.
    Q_INVOKABLE void leaveJob(QObject* job);

    // One job per media file, in order; exactly one new job opens its page. Anything else is refused,
    // and importRefused says what and why.
    Q_INVOKABLE int importFiles(const QList<QUrl>& urls);
    // A drop: shows Files unless All or Files is shown, then imports like importFiles.
    // False when none of them is a media file.
    Q_INVOKABLE bool importDroppedUrls(const QList<QUrl>& urls);

    // "recording" and "appRecording" go to the recording sheets, when the window has them.
    Q_INVOKABLE void showSheet(const QString& name);
    void setRecordingSheets(RecordingSheets* sheets);
    QObject* downloadSheet() const;
    Q_INVOKABLE void closeDownloadSheet();
    QObject* bulkSheet() const;
    Q_INVOKABLE void closeBulkSheet();
    // Meeting recording of "zoom" or "teams"; recording comes with the capture views and starts nothing yet.
    Q_INVOKABLE void openMeetingRecording(const QString& app);
    // What the bulk sheet hands over on confirmation; the window stays where it is.
    void createBulkExportJob(const BulkTranscriptionConfig& config, const QDateTime& confirmedAt);
    // A web-video job from the download sheet, stored as it comes; the download queue takes it from here.
    void addDownloadJob(TranscribeJob* job);

    // The symbol of the toggle and the theme a click stores, given the appearance in effect.
    Q_INVOKABLE QString themeIconName(bool systemIsDark) const;
    Q_INVOKABLE void toggleTheme(bool systemIsDark);
    static QString nextTheme(const QString& theme, bool systemIsDark);

signals:
    void selectedCategoryChanged();
    void pathChanged();
    void isDropTargetChanged();
    void sheetsChanged();
    // A Zoom or Teams card was clicked ("zoom" or "teams"); the meeting flow answers.
    void meetingRecordingRequested(const QString& app);
    // Some of the files to import were refused; the text names each and says why.
    void importRefused(const QString& text);

private:
    void openDownloadSheet();
    void openBulkSheet();

    JobListAccess& m_jobList;
    SystemSettingVM& m_settings;
    GlobalContextVM& m_globalContext;
    Scheduler& m_scheduler;
    BulkModelCatalogues m_catalogues;
    SheetPresenter& m_sheets;
    QPointer<UrlDownloadVM> m_downloadSheet;
    QPointer<BulkTranscribeCreateSheetVM> m_bulkSheet;
    RecordingSheets* m_recordingSheets = nullptr;
    QString m_selectedCategory = QStringLiteral("all");
    QList<QPointer<TranscribeJob>> m_path;
    bool m_isDropTarget = false;
    bool m_showYouTubeSheet = false;
    bool m_showBulkTranscribeSheet = false;
};
