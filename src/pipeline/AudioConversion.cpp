/*
 * Carries the part of a conversion that does not depend on the converter: it clears the old
 * output, reserves a part file, and commits that on success or discards it on failure or cancel.
 * Every ending goes through finish(), which acts only once, then queues the completion and the
 * object's deletion.
 */
#include "pipeline/AudioConversion.h"

#include "model/Console.h"

#include <QFile>
#include <QFileInfo>

AudioConversion::AudioConversion(QString input, QString output, Progress progress, Completion completion)
    : m_input(std::move(input)),
      m_output(QFileInfo(output).absoluteFilePath()),
      m_progress(std::move(progress)),
      m_completion(std::move(completion))
{
}

void AudioConversion::cancel()
{
    if (!m_finished)
        finish(ConversionError::cancelled());
}

bool AudioConversion::prepareOutput(const QString& errorDomain)
{
    const auto prepareFailed = [&](const AppError& error) {
        printLine("File preparation error: " + error.description);
        fail(ConversionError::conversionFailed({errorDomain, error.code, error.description, {}}));
        return false;
    };
    QFile old(m_output);
    if (old.exists() && !old.remove())
        return prepareFailed({errorDomain, int(old.error()), QString("Could not remove %1: %2").arg(m_output, old.errorString()), {}});
    Result<PartFile> part = PartFile::reserve(m_output);
    if (!part)
        return prepareFailed(part.error());
    m_part = part.value();
    return true;
}

void AudioConversion::reportProgress(double fraction)
{
    if (m_progress && !m_finished)
        m_progress(float(std::min(fraction, 1.0)));
}

void AudioConversion::succeed()
{
    // The commit comes before finish(), so a failed move is still reported as exportFailed.
    if (Status committed = m_part->commit()) {
        fail(ConversionError::exportFailed(*committed));
        return;
    }
    // Must precede finish(), because progress is ignored once m_finished is set.
    reportProgress(1.0);
    finish(std::nullopt);
}

void AudioConversion::fail(const ConversionError& error)
{
    finish(error);
}

void AudioConversion::finish(const std::optional<ConversionError>& error)
{
    if (m_finished)
        return;
    // The work is stopped before the part file is discarded, so it is not still writing to it.
    stopWork();
    m_finished = true;
    if (error && m_part)
        m_part->discard();
    // Queued, so the caller never hears of the outcome before convertToWav has returned.
    QMetaObject::invokeMethod(this, [this, error] {
        if (m_completion)
            m_completion(error);
        deleteLater();
    }, Qt::QueuedConnection);
}
