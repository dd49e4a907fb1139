#pragma once

#include "model/Scheduler.h"
#include "pipeline/DownloadFolder.h"
#include "pipeline/DownloadType.h"
#include "pipeline/OutputLineReader.h"
#include "pipeline/YtDlpOutput.h"

#include <QObject>
#include <QProcess>
#include <QUrl>

#include <optional>

class SystemSettingVM;

// One web-video download with yt-dlp into a new folder of the user's save folder, and its state as the
// job list shows it: running, how far, and how it ended. Every outcome is published in one turn of the
// main thread: isDownloading turns false together with either downloadedFileURL or errorMessage.
// What the tool wrote is removed when the run fails or is stopped, and a finished file too unless it was
// kept for a job first; a run still going when this is destroyed is ended and removed before it returns.
class YouTubeDownloadYTDLPVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isDownloading READ isDownloading WRITE setIsDownloading NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError WRITE setHasError NOTIFY stateChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage WRITE setErrorMessage NOTIFY stateChanged)
    Q_PROPERTY(std::optional<QUrl> downloadedFileURL READ downloadedFileURL WRITE setDownloadedFileURL NOTIFY stateChanged)

public:
    explicit YouTubeDownloadYTDLPVM(SystemSettingVM* systemSettingVM, QObject* parent = nullptr);
    // The scheduler names the download folders after its clock and times the kill of a stopped tool.
    YouTubeDownloadYTDLPVM(SystemSettingVM* systemSettingVM, Scheduler& scheduler, QObject* parent = nullptr);
    ~YouTubeDownloadYTDLPVM() override;

    // Starts fetching link and returns once the tool runs or the start has failed; a run still going is
    // stopped first. useSystemTools, when given, overrides the setting useSystemInstalledTools.
    void download(const QString& link, DownloadType type, std::optional<bool> useSystemTools = std::nullopt);
    // Ends a running download without publishing an outcome. Its files go once the tool has ended, and a
    // finished file that was not kept goes at once.
    void stop();
    // The same, waiting for the tool to end (terminated, killed after the grace period) before it returns.
    void stopAndWait();
    // The finished file now belongs to a job: it stays where it is. Nothing happens before it finished.
    void keepDownload();

    // The message for a run that ended with exitStatus, from what the tool wrote to standard error.
    static QString friendlyDownloadError(int exitStatus, const QString& errorText);
    static QString toolReason(const QString& errorText);

    bool isDownloading() const { return m_isDownloading; }
    void setIsDownloading(bool value) { update(m_isDownloading, value); }
    double progress() const { return m_progress; }
    void setProgress(double value) { update(m_progress, value); }
    bool hasError() const { return m_hasError; }
    void setHasError(bool value) { update(m_hasError, value); }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    void setErrorMessage(const std::optional<QString>& value) { update(m_errorMessage, value); }
    std::optional<QUrl> downloadedFileURL() const { return m_downloadedFileURL; }
    void setDownloadedFileURL(const std::optional<QUrl>& value) { update(m_downloadedFileURL, value); }

signals:
    void stateChanged();

private:
    template <typename T>
    void update(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        emit stateChanged();
    }

    void launch(const QString& tool, bool systemMode, const QStringList& arguments);
    void readStandardOutput();
    void readStandardError();
    void parseYtDlpOutput(const QString& line);
    void echoStandardError(const QString& line);
    void handleProcessTermination(int exitCode, QProcess::ExitStatus exitStatus);
    void handleLaunchFailure(QProcess::ProcessError error);
    void fail(const QString& message);
    // Ends the tool (waiting for it when wait) and removes the run's files once it has ended.
    void releaseProcess(bool wait);
    void discardFolder();

    SystemSettingVM* m_systemSettingVM;
    Scheduler& m_scheduler;
    bool m_isDownloading = false;
    double m_progress = 0;
    bool m_hasError = false;
    std::optional<QString> m_errorMessage;
    std::optional<QUrl> m_downloadedFileURL;

    // The run in progress.
    QProcess* m_process = nullptr;
    std::optional<DownloadFolder> m_folder;
    std::optional<YtDlpOutput> m_output;
    OutputLineReader m_outputLines;
    OutputLineReader m_errorLines;
    QString m_errorText;
};
