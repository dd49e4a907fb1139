#include "pipeline/AudioConversion.h"

#include "model/Console.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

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
    const auto prepareFailed = [&](const QString& description, int code) {
        printLine("File preparation error: " + description);
        fail(ConversionError::conversionFailed({errorDomain, code, description, {}}));
        return false;
    };
    QFile old(m_output);
    if (old.exists() && !old.remove())
        return prepareFailed(QString("Could not remove %1: %2").arg(m_output, old.errorString()), int(old.error()));
    const QString folder = QFileInfo(m_output).absolutePath();
    if (!QDir().mkpath(folder))
        return prepareFailed(QString("Could not create folder %1").arg(folder), -1);

    QTemporaryFile reserved(m_output + ".XXXXXX.part");
    reserved.setAutoRemove(false);
    if (!reserved.open())
        return prepareFailed(QString("Could not create a file in %1: %2").arg(folder, reserved.errorString()),
                             int(reserved.error()));
    m_temporary = reserved.fileName();
    return true;
}

void AudioConversion::reportProgress(double fraction)
{
    if (m_progress && !m_finished)
        m_progress(float(std::min(fraction, 1.0)));
}

void AudioConversion::succeed()
{
    std::error_code error;
    std::filesystem::rename(QFile::encodeName(m_temporary).toStdString(), QFile::encodeName(m_output).toStdString(), error);
    if (error) {
        fail(ConversionError::exportFailed(AppError{"AudioConversion", error.value(),
            QString("Could not move the converted audio to %1: %2").arg(m_output, QString::fromStdString(error.message())), {}}));
        return;
    }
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
    stopWork();
    m_finished = true;
    if (error && !m_temporary.isEmpty())
        QFile::remove(m_temporary);
    // Queued, so the caller never hears of the outcome before convertToWav has returned.
    QMetaObject::invokeMethod(this, [this, error] {
        if (m_completion)
            m_completion(error);
        deleteLater();
    }, Qt::QueuedConnection);
}
