/*
 * Downloads a video or its sound by running yt-dlp as a child process and publishes progress,
 * errors and the finished file through its setters. download() checks the link, save folder and
 * tools, creates a download folder and hands over to launch(); from there the QProcess signals
 * drive the work. Output lines feed the progress and the file's destination, error lines are
 * collected for the message, and handleProcessTermination() decides the outcome. A finished
 * download still belongs to this object until keepDownload() is called; otherwise the next
 * download, a stop or the destructor discards its folder.
 */
#include "pipeline/YouTubeDownloadYTDLPVM.h"

#include "model/Console.h"
#include "model/SystemSettingVM.h"
#include "pipeline/DownloadLink.h"
#include "pipeline/DownloadedFile.h"
#include "pipeline/FFmpegLocator.h"
#include "pipeline/ProcessTermination.h"
#include "pipeline/YtDlpLocator.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <memory>
#include <utility>

namespace {

const QString installToolsMessage =
    "Please install video download tools using the 'Install Video Download Tools' button in YouTube Settings, "
    "or disable 'Use System Installed Tools' to use built-in tools.";
const QString missingFileMessage = "The download finished, but its file could not be found in the download folder.";

// Prefers H.264, then any video, each with the best audio, then the best single file; capped at 720 lines
// unless the highest resolution is asked for.
const QString highestResolutionFormat =
    "(bestvideo[vcodec^=avc1]+bestaudio)/(bestvideo[vcodec*=h264]+bestaudio)/(bestvideo+bestaudio)/best";
// Slashes separate alternatives tried from left to right. The height limit is repeated in each of
// them, so that no fallback gets round the cap.
const QString cappedFormat = "(bestvideo[vcodec^=avc1][height<=720]+bestaudio)/(bestvideo[vcodec*=h264][height<=720]+"
                             "bestaudio)/(bestvideo[height<=720]+bestaudio)/best[height<=720]";

bool isExecutableFile(const QString& path)
{
    // The check for a file matters because a directory can carry the executable permission too.
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// The folder goes into yt-dlp's output template, where "%" starts a field.
QString outputTemplate(const QString& folder, DownloadType type)
{
    QString escaped = folder;
    // A folder "/v/50% off" becomes "/v/50%% off", which yt-dlp turns back into a single percent
    // sign. The title field is added after this step, so its own "%" stays active.
    escaped.replace('%', "%%");
    return escaped + "/%(title)s." + (type == DownloadType::audio ? "m4a" : "mp4");
}

// The link comes last, after "--", so nothing in it is read as an option.
QStringList downloadArguments(DownloadType type, const QString& ffmpeg, const QString& outputPath,
                              bool highestResolution, const QString& link)
{
    // The audio and video formats asked for here go with the extensions set in outputTemplate();
    // change them together.
    QStringList arguments{"--ffmpeg-location", ffmpeg};
    if (type == DownloadType::audio)
        arguments << "--extract-audio" << "--audio-format" << "m4a";
    else
        arguments << "-f" << (highestResolution ? highestResolutionFormat : cappedFormat)
                  << "--merge-output-format" << "mp4";
    return arguments << "-o" << outputPath << "--" << link;
}

} // namespace

YouTubeDownloadYTDLPVM::YouTubeDownloadYTDLPVM(SystemSettingVM* systemSettingVM, QObject* parent)
    : YouTubeDownloadYTDLPVM(systemSettingVM, Scheduler::system(), parent)
{
}

YouTubeDownloadYTDLPVM::YouTubeDownloadYTDLPVM(SystemSettingVM* systemSettingVM, Scheduler& scheduler,
                                               QObject* parent)
    : QObject(parent), m_systemSettingVM(systemSettingVM), m_scheduler(scheduler)
{
}

YouTubeDownloadYTDLPVM::~YouTubeDownloadYTDLPVM()
{
    // Takes the waiting path because the process is a child of this object and would otherwise be
    // destroyed while it may still be running.
    releaseProcess(true);
}

void YouTubeDownloadYTDLPVM::download(const QString& link, DownloadType type, std::optional<bool> useSystemTools)
{
    // Comes first, so that the previous run's process and folder are let go before m_folder and
    // m_process are filled again. The resets after it clear the old result, and the failures below
    // then set their own.
    releaseProcess(false);
    setErrorMessage(std::nullopt);
    setProgress(0);
    setHasError(false);
    setDownloadedFileURL(std::nullopt);
    setIsDownloading(true);

    if (const Result<QUrl> url = DownloadLink::parse(link); !url)
        return fail(url.error().description);
    // Without a settings object there is no save folder, so the check below returns before the
    // pointer is used unguarded further down.
    const std::optional<QUrl> saveFolder = m_systemSettingVM ? m_systemSettingVM->audioSavePath() : std::nullopt;
    if (!saveFolder || !saveFolder->isLocalFile())
        return fail("No valid save path.");
    // The caller's choice wins over the setting, and a setting that was never made counts as the
    // built-in tool.
    const bool systemMode = useSystemTools.value_or(m_systemSettingVM->useSystemInstalledTools().value_or(false));
    const QString ffmpeg = FFmpegLocator::locate();
    if (!isExecutableFile(ffmpeg))
        return fail("ffmpeg not found in bundle.");
    const std::optional<QString> tool = systemMode ? YtDlpLocator::systemTool() : YtDlpLocator::builtInTool();
    if (!tool)
        return fail(systemMode ? installToolsMessage : "yt-dlp not found in bundle.");

    QDir().mkpath(saveFolder->toLocalFile());
    Result<DownloadFolder> folder =
        DownloadFolder::make(saveFolder->toLocalFile(), QString::number(m_scheduler.now().toMSecsSinceEpoch()));
    if (!folder)
        return fail(folder.error().description);
    // From here on there is a folder to clean up. The earlier failures can return without
    // discarding, since releaseProcess() has already emptied m_folder.
    m_folder.emplace(std::move(folder).value());
    const bool highestResolution = m_systemSettingVM->downloadHighestResolution().value_or(false);
    launch(*tool, systemMode,
           downloadArguments(type, ffmpeg, outputTemplate(m_folder->path(), type), highestResolution, link));
}

void YouTubeDownloadYTDLPVM::launch(const QString& tool, bool systemMode, const QStringList& arguments)
{
    // Starts the parsing afresh, so neither half a line nor an error text from an earlier run gets
    // mixed into this one.
    m_output.emplace(m_folder->path());
    m_outputLines = {};
    m_errorLines = {};
    m_errorText.clear();

    m_process = new QProcess(this);
    m_process->setProgram(tool);
    m_process->setArguments(arguments);
    // With the null device as input, a tool that asks a question reads end of file instead of
    // waiting for an answer.
    m_process->setStandardInputFile(QProcess::nullDevice());
    ProcessTermination::endWithParent(*m_process);
    m_process->setWorkingDirectory(m_folder->path());
    // The wider search path applies to the system tool alone; the built-in one inherits the
    // application's environment unchanged.
    if (systemMode) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("PATH", YtDlpLocator::extendedSearchPath());
        m_process->setProcessEnvironment(environment);
    }
    // The signals are connected before start(), so a launch that fails at once is still noticed.
    connect(m_process, &QProcess::readyReadStandardOutput, this, &YouTubeDownloadYTDLPVM::readStandardOutput);
    connect(m_process, &QProcess::readyReadStandardError, this, &YouTubeDownloadYTDLPVM::readStandardError);
    connect(m_process, &QProcess::finished, this, &YouTubeDownloadYTDLPVM::handleProcessTermination);
    connect(m_process, &QProcess::errorOccurred, this, &YouTubeDownloadYTDLPVM::handleLaunchFailure);

    printLine("Running command: " + (systemMode ? QString("yt-dlp") : tool) + ' ' + arguments.join(' '));
    m_process->start();
}

void YouTubeDownloadYTDLPVM::readStandardOutput()
{
    for (const QString& line : m_outputLines.take(m_process->readAllStandardOutput()))
        parseYtDlpOutput(line);
}

void YouTubeDownloadYTDLPVM::readStandardError()
{
    for (const QString& line : m_errorLines.take(m_process->readAllStandardError()))
        echoStandardError(line);
}

void YouTubeDownloadYTDLPVM::parseYtDlpOutput(const QString& line)
{
    printLine("STDOUT: " + line);
    // Each line has to pass through readLine(), even when it yields no progress, because m_output
    // is later asked for the file's destination.
    if (const std::optional<double> fraction = m_output->readLine(line))
        setProgress(*fraction);
}

void YouTubeDownloadYTDLPVM::echoStandardError(const QString& line)
{
    printLine("STDERR: " + line);
    // The line break is put back because toolReason() splits the text on it.
    m_errorText += line + '\n';
}

// Everything the tool wrote is read before its outcome is decided.
void YouTubeDownloadYTDLPVM::handleProcessTermination(int exitCode, QProcess::ExitStatus exitStatus)
{
    readStandardOutput();
    readStandardError();
    // finish() hands over what is left in the line buffers, such as a last line without a line
    // break. It may hold the destination or the error that the code below looks for.
    for (const QString& line : m_outputLines.finish())
        parseYtDlpOutput(line);
    for (const QString& line : m_errorLines.finish())
        echoStandardError(line);

    // After a crash the exit code means nothing, so -1 stands in for it. That takes the failure
    // branch and, with no known phrase in the error text, leads to the "failed unexpectedly"
    // message.
    const int status = exitStatus == QProcess::CrashExit ? -1 : exitCode;
    if (status != 0) {
        printLine(QString("Process failed with exit code %1").arg(status));
        discardFolder();
        return fail(friendlyDownloadError(status, m_errorText));
    }
    // An exit code of zero is not enough; the file must be found as well. On success the folder
    // stays in m_folder, waiting for keepDownload().
    const std::optional<QString> file = DownloadedFile::locate(m_output->destination(), m_folder->path());
    if (!file) {
        discardFolder();
        return fail(missingFileMessage);
    }
    setIsDownloading(false);
    setDownloadedFileURL(QUrl::fromLocalFile(*file));
}

void YouTubeDownloadYTDLPVM::handleLaunchFailure(QProcess::ProcessError error)
{
    // Other errors, such as a crash, are followed by finished() and handled there. A process that
    // never started emits no finished(), so this is where that case ends.
    if (error != QProcess::FailedToStart)
        return;
    setIsDownloading(false);
    printLine("Failed to start yt-dlp: " + m_process->errorString());
    discardFolder();
    setErrorMessage(QString("Failed to start downloading."));
    setHasError(true);
}

// Leaves the folder alone; a caller that has one discards it first.
void YouTubeDownloadYTDLPVM::fail(const QString& message)
{
    setErrorMessage(message);
    setIsDownloading(false);
    setHasError(true);
}

void YouTubeDownloadYTDLPVM::stop()
{
    // Returns without waiting for the tool to end and sets no error, so a stop by the user does
    // not look like a failure.
    releaseProcess(false);
    setIsDownloading(false);
}

void YouTubeDownloadYTDLPVM::stopAndWait()
{
    releaseProcess(true);
    setIsDownloading(false);
}

void YouTubeDownloadYTDLPVM::keepDownload()
{
    // Does nothing until a download has succeeded, because the URL is cleared at the start and set
    // on success. Emptying m_folder afterwards is what keeps discardFolder() away from the kept
    // files.
    if (!m_folder || !m_downloadedFileURL)
        return;
    m_folder->keep();
    m_folder.reset();
}

void YouTubeDownloadYTDLPVM::discardFolder()
{
    if (m_folder)
        m_folder->discard();
    m_folder.reset();
}

// The folder goes once the tool has ended, so nothing it still writes stays behind.
void YouTubeDownloadYTDLPVM::releaseProcess(bool wait)
{
    // Clearing the member first means a second call finds no process and merely discards a folder
    // that may remain.
    QProcess* process = std::exchange(m_process, nullptr);
    if (!process)
        return discardFolder();
    if (wait) {
        ProcessTermination::terminateThenKillNow(*process);
        process->deleteLater();
        return discardFolder();
    }
    // The folder moves out of the object and into the callback, which therefore touches no member.
    // A new download can fill m_folder at once while the old tool is still ending, and each run
    // discards its own folder.
    auto folder = std::make_shared<std::optional<DownloadFolder>>(std::exchange(m_folder, std::nullopt));
    ProcessTermination::terminateThenKill(process, m_scheduler, [folder] {
        if (*folder)
            (*folder)->discard();
    });
}

// Tests the phrases in order and takes the first group that matches, so an error text with both
// "timeout" and "format" is reported as a network problem. Upper and lower case count, and the
// whole error output is searched, warnings included.
QString YouTubeDownloadYTDLPVM::friendlyDownloadError(int exitStatus, const QString& errorText)
{
    const auto mentions = [&errorText](std::initializer_list<const char*> words) {
        for (const char* word : words)
            if (errorText.contains(QLatin1String(word)))
                return true;
        return false;
    };
    if (mentions({"Video unavailable", "Private video"}))
        return "This video is unavailable or private. Please check the URL and try again.";
    if (mentions({"age-restricted", "Sign in"}))
        return "This video is age-restricted or requires sign-in. Please try a different video.";
    if (mentions({"network", "timeout", "connection"}))
        return "Network connection issue. Please check your internet connection and try again.";
    if (mentions({"format", "quality"}))
        return "The requested video quality is not available. Try downloading with different settings.";
    if (mentions({"No space left", "disk full"}))
        return "Not enough storage space. Please free up some space and try again.";
    if (mentions({"Permission denied"}))
        return "Permission denied. Please check that you have write access to the download folder.";
    // Reached when no phrase matched. Exit code 1 with "ERROR: Unsupported URL: x" gives "Download
    // failed. Please check the video URL and try again. (yt-dlp: Unsupported URL: x)"; without
    // such a line the general sentence stands alone.
    const QString general = exitStatus == 1
        ? QStringLiteral("Download failed. Please check the video URL and try again.")
        : QStringLiteral("Download failed unexpectedly. Please try again or contact support if the problem persists.");
    const QString reason = toolReason(errorText);
    return reason.isEmpty() ? general : general + QStringLiteral(" (yt-dlp: ") + reason + QLatin1Char(')');
}

// The last line yt-dlp marked as its error, without the mark.
QString YouTubeDownloadYTDLPVM::toolReason(const QString& errorText)
{
    const QStringList lines = errorText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Walks backwards, so the latest error wins over earlier ones. The 6 is the length of
    // "ERROR:", and the result is empty when no line starts with it.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line)
        if (line->startsWith(QLatin1String("ERROR:")))
            return line->mid(6).trimmed();
    return {};
}
