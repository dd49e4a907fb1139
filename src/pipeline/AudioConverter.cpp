/*
 * Finds out whether ffmpeg runs, then starts each conversion with it or with the platform media
 * reader. The answer sits in a shared future, filled by a pool thread or by the first caller that
 * needs it, and convertToWav waits on it before choosing. The future is tested and assigned
 * without a lock, so these methods must be called from one thread.
 */
#include "pipeline/AudioConverter.h"

#include "model/Console.h"
#include "pipeline/DecoderConversion.h"
#include "pipeline/FFmpegConversion.h"
#include "pipeline/ProcessTermination.h"

#include <QFileInfo>
#include <QProcess>
#include <QThreadPool>

namespace {

bool runsVersion(const QString& path)
{
    QProcess process;
    process.setProgram(path);
    process.setArguments({"-version"});
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardOutputFile(QProcess::nullDevice());
    ProcessTermination::endWithParent(process);
    process.start();
    if (!process.waitForStarted()) {
        const QString error = process.errorString();
        // Only the printed line depends on this; either way ffmpeg counts as unsupported.
        const bool wrongArchitecture = error.contains("Exec format error", Qt::CaseInsensitive)
                                       || error.contains("Bad CPU type", Qt::CaseInsensitive);
        printLine((wrongArchitecture ? "FFmpeg architecture mismatch detected: " : "FFmpeg execution failed: ") + error);
        return false;
    }
    process.waitForFinished();
    const bool supported = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    printLine(QString("FFmpeg support check: ") + (supported ? "supported" : "not supported"));
    return supported;
}

bool checkSupport(const QString& path)
{
    if (QFileInfo::exists(path))
        return runsVersion(path);
    printLine("FFmpeg not found at path: " + path);
    return false;
}

} // namespace

AudioConverter::AudioConverter(Locate locateFFmpeg, Scheduler& scheduler)
    : m_locateFFmpeg(std::move(locateFFmpeg)), m_scheduler(scheduler)
{
}

void AudioConverter::checkFFmpegSupportInBackground()
{
    if (m_ffmpegSupported.valid())
        return;
    // The pool takes a copyable function, but a promise can only be moved, so the task shares it
    // through a pointer.
    auto answer = std::make_shared<std::promise<bool>>();
    // Stored before the task starts, so a call to checkFFmpegSupport() right after this one waits
    // for that task instead of running a second check.
    m_ffmpegSupported = answer->get_future().share();
    // The locator is copied into the task, which therefore does not touch the converter.
    QThreadPool::globalInstance()->start([answer, locate = m_locateFFmpeg] { answer->set_value(checkSupport(locate())); });
}

bool AudioConverter::checkFFmpegSupport()
{
    // The check runs on the calling thread and blocks it; the future keeps the answer after the
    // local promise is gone.
    if (!m_ffmpegSupported.valid()) {
        std::promise<bool> answer;
        answer.set_value(checkSupport(m_locateFFmpeg()));
        m_ffmpegSupported = answer.get_future().share();
    }
    return m_ffmpegSupported.get();
}

QPointer<AudioConversion> AudioConverter::convertToWav(const QString& input, const QString& output,
                                                       AudioConversion::Progress progress,
                                                       AudioConversion::Completion completion)
{
    AudioConversion* conversion = nullptr;
    if (checkFFmpegSupport()) {
        printLine("Using FFmpeg for conversion");
        conversion = new FFmpegConversion(m_locateFFmpeg(), input, output, std::move(progress), std::move(completion));
    } else {
        printLine("Using the platform media reader for conversion (ffmpeg not available)");
        conversion = new DecoderConversion(input, output, std::move(progress), std::move(completion), m_scheduler);
    }
    // The handle turns null by itself once the conversion has been deleted, so a late cancel can
    // test for it.
    QPointer<AudioConversion> handle(conversion);
    conversion->start();
    return handle;
}
