/*
 * Runs ffmpeg on a file without naming an output, so it only prints its description to standard
 * error, and takes the length from that text. readInto builds on read and read on list, each
 * wrapping the callback of the next. The process has no parent and frees itself however it ends.
 */
#include "pipeline/MediaDuration.h"

#include "pipeline/FFmpegListing.h"
#include "pipeline/FFmpegLocator.h"
#include "pipeline/ProcessTermination.h"

#include "model/TranscribeJob.h"

#include <QFileInfo>
#include <QPointer>
#include <QProcess>

#include <cmath>

void MediaDuration::read(const QString& path, QObject* context, std::function<void(double)> done)
{
    list(path, context, [done = std::move(done)](const QString& listing) {
        const double seconds = FFmpegListing::duration(listing);
        done(std::isfinite(seconds) ? seconds : 0.0);
    });
}

void MediaDuration::list(const QString& path, QObject* context, std::function<void(const QString&)> done)
{
    auto* process = new QProcess;
    process->setProgram(FFmpegLocator::locate());
    // The "file:" prefix makes ffmpeg take the rest as a local path even when the name holds a
    // colon.
    process->setArguments({"-nostdin", "-hide_banner", "-i", "file:" + QFileInfo(path).absoluteFilePath()});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    ProcessTermination::endWithParent(*process);
    // The exit code is not looked at: ffmpeg reports an error when it is given no output, although
    // its description is there.
    QObject::connect(process, &QProcess::finished, context,
                     [process, done] { done(QString::fromUtf8(process->readAllStandardError())); });
    // A process that failed to start never emits finished, so it is answered here. A crash is
    // followed by finished, and answering it here too would call done twice.
    QObject::connect(process, &QProcess::errorOccurred, context, [done](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            done(QString());
    });
    // Bound to the process and not to context, so it is freed even when context has gone.
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    process->start();
}

void MediaDuration::readInto(TranscribeJob& job, const QString& path, QObject* context, std::function<void()> save)
{
    const QPointer<TranscribeJob> guardedJob(&job);
    read(path, context, [guardedJob, save = std::move(save)](double seconds) {
        if (!guardedJob)
            return;
        guardedJob->setDuration(seconds);
        save();
    });
}
