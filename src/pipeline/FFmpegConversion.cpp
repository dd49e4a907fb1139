/*
 * Runs ffmpeg as a child process and steers it by its standard error. start launches a plain run;
 * once parseFFmpegProgress has seen the whole input listing, takeListing stores the duration and
 * track count. With two or more tracks that run is killed, and processFinished starts a second one
 * with the mix. Otherwise the exit code decides between success and a failure text drawn from the
 * collected output.
 */
#include "pipeline/FFmpegConversion.h"

#include "model/Console.h"
#include "model/DiskFull.h"
#include "pipeline/FFmpegListing.h"
#include "pipeline/MediaListingCheck.h"
#include "pipeline/ProcessTermination.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

const QString domain = "AudioConversionService";

QString fileArgument(const QString& path)
{
    return "file:" + QFileInfo(path).absoluteFilePath();
}

QString flag(bool value)
{
    return value ? "true" : "false";
}

} // namespace

FFmpegConversion::FFmpegConversion(QString ffmpegPath, QString input, QString output, Progress progress,
                                   Completion completion)
    : AudioConversion(std::move(input), std::move(output), std::move(progress), std::move(completion)),
      m_ffmpegPath(std::move(ffmpegPath))
{
}

// For three tracks the filter reads "[0:a]amix=inputs=3:duration=first[aout]", and the mix ends
// with its first input. With fewer than two no filter is added. Both forms end in 16 kHz mono
// 16-bit PCM.
QStringList FFmpegConversion::arguments(const QString& input, const QString& output, int audioTrackCount)
{
    QStringList args{"-nostdin", "-y", "-i", fileArgument(input)};
    if (audioTrackCount >= 2)
        args << "-filter_complex" << QString("[0:a]amix=inputs=%1:duration=first[aout]").arg(audioTrackCount)
             << "-map" << "[aout]";
    args << "-vn" << "-ac" << "1" << "-ar" << "16000" << "-acodec" << "pcm_s16le" << "-f" << "wav"
         << fileArgument(output);
    return args;
}

void FFmpegConversion::start()
{
    if (!prepareOutput(domain))
        return;
    printLine("Input file exists: " + flag(QFileInfo::exists(inputPath())));
    printLine("Output directory exists: " + flag(QFileInfo(outputPath()).absoluteDir().exists()));
    // Checked here so a missing tool is reported with its path.
    if (!QFileInfo::exists(m_ffmpegPath)) {
        fail(ConversionError::conversionFailed({domain, -1, "FFmpeg not found at path: " + m_ffmpegPath, {}}));
        return;
    }
    run(1);
}

void FFmpegConversion::run(int audioTrackCount)
{
    if (m_process) {
        m_process->disconnect(this);
        // A second run starts from inside the old process's finished signal, so the old object
        // must not be deleted until control is back in the event loop.
        m_process->deleteLater();
    }
    m_runTrackCount = audioTrackCount;
    // The failure text must describe this run only. Duration and track count are kept, so the mix
    // run does not take the listing again.
    m_standardError.clear();
    m_process = new QProcess(this);
    m_process->setProgram(m_ffmpegPath);
    m_process->setArguments(arguments(inputPath(), temporaryPath(), audioTrackCount));
    m_process->setStandardInputFile(QProcess::nullDevice());
    // Only standard output is forwarded; standard error stays readable here, which the parsing
    // depends on.
    m_process->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    ProcessTermination::endWithParent(*m_process);
    connect(m_process, &QProcess::readyReadStandardError, this, &FFmpegConversion::parseFFmpegProgress);
    connect(m_process, &QProcess::finished, this, &FFmpegConversion::processFinished);
    connect(m_process, &QProcess::errorOccurred, this, &FFmpegConversion::processFailed);

    printLine("FFmpeg command: " + m_ffmpegPath + " " + m_process->arguments().join(' '));
    const QFileInfo tool(m_ffmpegPath);
    printLine("FFmpeg exists: " + flag(tool.exists()) + ", executable: " + flag(tool.isExecutable()));
    m_process->start();
}

void FFmpegConversion::parseFFmpegProgress()
{
    const QByteArray bytes = m_process->readAllStandardError();
    if (bytes.isEmpty())
        return;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString chunk = utf8(bytes);
    if (utf8.hasError())
        return;
    m_standardError += chunk;
    // The whole text so far is searched, because the listing may arrive over several reads. A
    // count of 0 means it has not been taken yet.
    if (m_trackCount == 0 && FFmpegListing::isInputListed(m_standardError))
        takeListing();
    // Progress of a run about to be replaced is not reported, or it would jump back when the mix
    // starts.
    if (needsMixRun())
        return;
    // Only the new chunk is searched: parseTimestamp takes the first match, which in the full text
    // would be the oldest report. "time=00:00:30.00" with a duration of 120 gives 0.25.
    if (m_duration > 0)
        if (const auto time = FFmpegListing::parseTimestamp(chunk, "time="))
            reportProgress(*time / m_duration);
    printLine("FFmpeg stderr: " + chunk.trimmed());
}

void FFmpegConversion::takeListing()
{
    m_duration = FFmpegListing::duration(m_standardError);
    m_trackCount = FFmpegListing::countAudioTracks(m_standardError);
    if (m_duration > 0)
        printLine(QString("Parsed duration: %1 sec").arg(m_duration));
    printLine(QString("Detected %1 audio track(s)").arg(m_trackCount));
    // The mix needs a different command; this run's output is thrown away.
    if (needsMixRun())
        m_process->kill();
}

void FFmpegConversion::processFinished(int exitCode, QProcess::ExitStatus status)
{
    // Takes in output still unread, which may hold the error lines or, for a short input, the
    // listing itself.
    parseFFmpegProgress();
    if (isFinished()) // cancelled from a progress report
        return;
    // Must come before the exit code is judged: the killed first run looks like a crash. With
    // three tracks, run(3) sets m_runTrackCount to 3, so needsMixRun is false afterwards and the
    // restart happens once.
    if (needsMixRun()) {
        run(m_trackCount);
        return;
    }
    // After a crash the exit code means nothing, so -1 stands for it.
    const int code = status == QProcess::CrashExit ? -1 : exitCode;
    if (code != 0) {
        printLine(QString("FFmpeg failed with exit code: %1").arg(code));
        printLine("FFmpeg complete stderr output:\n" + m_standardError);
        fail(ConversionError::conversionFailed({domain, code, failureText(code), {{"FFmpegOutput", m_standardError}}}));
        return;
    }
    printLine("FFmpeg conversion completed successfully");
    succeed();
}

QString FFmpegConversion::failureText(int code) const
{
    // A full disk is checked first, since it concerns the output and says nothing about the input.
    if (DiskFull::isReportedIn(m_standardError))
        return DiskFull::message(outputPath());
    const QFileInfo input(inputPath());
    const QString prefix = QStringLiteral("Failed to extract audio track: ");
    if (input.isFile() && input.size() == 0)
        return prefix + QStringLiteral("the file is empty");
    // The listing is consulted only for a readable input; with no reason found there, the general
    // text with the code is used.
    if (input.isReadable())
        if (const std::optional<QString> reason = MediaListingCheck::failureReason(m_standardError))
            return prefix + *reason;
    return QString("Failed to extract audio track. Either no audio track found or unsupported format. Error code: %1")
        .arg(code);
}

void FFmpegConversion::processFailed(QProcess::ProcessError error)
{
    // A crash also arrives through processFinished, so handling it here would report it twice. A
    // process that failed to start never sends finished.
    if (error != QProcess::FailedToStart)
        return;
    printLine("FFmpeg process failed to start: " + m_process->errorString());
    fail(ConversionError::conversionFailed({"QProcess", int(error), m_process->errorString(), {}}));
}

void FFmpegConversion::stopWork()
{
    if (!m_process)
        return;
    // Without this, the kill below would call processFinished and be treated as a failed
    // conversion or a reason for a mix run.
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        // Waits for the killed tool to exit, for at most Qt's default of 30 seconds.
        m_process->waitForFinished();
    }
}
