/*
 * Loads a job's stored WAV on a pool thread and starts speaker diarization with its samples. start
 * returns an error only when the audio folder is unavailable; a failed read comes later through
 * readFailed.
 */
#include "pipeline/JobDiarization.h"

#include "engines/runners/SpeakerDiarizationVM.h"
#include "model/Console.h"
#include "model/FileUtils.h"
#include "model/TranscribeJob.h"
#include "processing/WavSampleReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QThreadPool>

#include <memory>

namespace JobDiarization {

Status start(const TranscribeJob& job, SpeakerDiarizationVM& diarization,
             std::function<void(const QString&)> readFailed)
{
    const Result<QString> folder = FileUtils::appSupportSubdirectory(QStringLiteral("audio"));
    if (!folder)
        return folder.error();
    const QString path = QDir(folder.value()).filePath(job.id() + QStringLiteral("-audio.wav"));
    // Set before the read begins, so the runner counts as busy while the file loads; a failed read
    // clears it again.
    diarization.setIsProcessing(true);
    QPointer<SpeakerDiarizationVM> runner(&diarization);
    QThreadPool::globalInstance()->start([path, runner, readFailed = std::move(readFailed)] {
        // Shared ownership lets the queued call carry the result without copying the samples.
        auto samples = std::make_shared<Result<std::vector<float>>>(WavSampleReader::read(path));
        // The runner is touched only back on the application object's thread, where the QPointer
        // shows whether it still exists. If it is gone, the result is dropped and readFailed is
        // not called.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [samples, runner, readFailed] {
            if (!runner)
                return;
            if (*samples) {
                runner->diarize(std::move(samples->value()));
                return;
            }
            printLine("Diarizating failed: " + samples->error().description);
            if (readFailed)
                readFailed(samples->error().description);
            runner->setIsProcessing(false);
        }, Qt::QueuedConnection);
    });
    return std::nullopt;
}

} // namespace JobDiarization
