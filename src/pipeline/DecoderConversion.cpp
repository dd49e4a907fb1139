/*
 * Streams decoded audio from QAudioDecoder into a WAV file at the temporary path. start checks the
 * output and input, opens the writer and only then starts the decoder, whose signals drive the
 * rest: each buffer is written and reported as progress until decoding finishes, fails or stalls.
 * m_gotAudio decides how an ending is judged, and each valid buffer renews the watchdog.
 */
#include "pipeline/DecoderConversion.h"

#include "model/Console.h"

#include <QAudioBuffer>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

namespace {

const QString domain = "VideoToWAVConverter";

} // namespace

DecoderConversion::DecoderConversion(QString input, QString output, Progress progress, Completion completion,
                                     Scheduler& scheduler)
    : AudioConversion(std::move(input), std::move(output), std::move(progress), std::move(completion)),
      m_scheduler(scheduler)
{
}

void DecoderConversion::start()
{
    if (!prepareOutput(domain))
        return;
    const QFileInfo input(inputPath());
    if (!input.isFile() || !input.isReadable()) {
        fail(ConversionError::conversionFailed({domain, 100, "Failed to load tracks", {}}));
        return;
    }
    // The writer's rate and channel count must match the format asked of the decoder below,
    // because buffers are written byte for byte without conversion.
    m_writer.emplace(temporaryPath(), 16000, 1);
    // A Status that holds a value is an error, so the true branch is the failure.
    if (const Status opened = m_writer->open()) {
        fail(ConversionError::exportFailed(*opened));
        return;
    }

    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    m_decoder = new QAudioDecoder(this);
    m_decoder->setAudioFormat(format);
    m_decoder->setSource(QUrl::fromLocalFile(input.absoluteFilePath()));
    connect(m_decoder, &QAudioDecoder::bufferReady, this, &DecoderConversion::takeBuffer);
    connect(m_decoder, &QAudioDecoder::finished, this, &DecoderConversion::decodingFinished);
    connect(m_decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), this,
            &DecoderConversion::decodingFailed);
    // Armed before the decoder starts, so a file that never yields a first buffer is caught as
    // well.
    armWatchdog();
    m_decoder->start();
}

void DecoderConversion::takeBuffer()
{
    const QAudioBuffer buffer = m_decoder->read();
    if (!buffer.isValid())
        return;
    // Set before the write, so a later decoder error is reported as a broken stream and not as an
    // unsupported format.
    m_gotAudio = true;
    armWatchdog();
    if (const Status written = m_writer->write(buffer.constData<char>(), buffer.byteCount())) {
        fail(ConversionError::exportFailed(*written));
        return;
    }
    // Buffer times are in microseconds and the decoder's duration in milliseconds: a buffer ending
    // at 30,000,000 µs of a 60,000 ms input gives 30,000 / 60,000 = 0.5. Without a known duration
    // no progress is reported.
    const qint64 durationMs = m_decoder->duration();
    if (durationMs > 0)
        reportProgress(double(buffer.startTime() + buffer.duration()) / 1000.0 / double(durationMs));
}

void DecoderConversion::decodingFinished()
{
    // A decoder can finish normally without delivering a sample; that counts as a failure, not as
    // an empty recording.
    if (!m_gotAudio) {
        fail(ConversionError::unsupportedFormat());
        return;
    }
    // The file must be finished before success is reported, and finishing can itself fail.
    if (const Status finished = m_writer->finish()) {
        fail(ConversionError::exportFailed(*finished));
        return;
    }
    succeed();
}

void DecoderConversion::decodingFailed(QAudioDecoder::Error error)
{
    const QString message = m_decoder->errorString();
    printLine("Audio decoding failed: " + message);
    // Before any audio arrives the input is unreadable or has no audio stream; later it is a broken stream.
    if (!m_gotAudio)
        fail(ConversionError::unsupportedFormat());
    else
        fail(ConversionError::conversionFailed({domain, int(error), message, {}}));
}

void DecoderConversion::armWatchdog()
{
    if (m_watchdog)
        m_scheduler.cancel(*m_watchdog);
    // The scheduled task can outlive this object, so it holds a QPointer and does nothing once the
    // object is gone.
    m_watchdog = m_scheduler.schedule(stallLimit, [self = QPointer(this)] {
        if (self)
            self->stalled();
    });
}

void DecoderConversion::stalled()
{
    // This task has already run, so its id is dropped and stopWork will not try to cancel it.
    m_watchdog.reset();
    const QString message = QString("Could not read audio from %1: the media reader gave nothing for %2 seconds")
                                .arg(inputPath()).arg(stallLimit.count());
    printLine("Audio decoding failed: " + message);
    fail(ConversionError::conversionFailed({domain, 5, message, {}}));
}

void DecoderConversion::stopWork()
{
    if (m_watchdog)
        m_scheduler.cancel(*m_watchdog);
    m_watchdog.reset();
    if (m_decoder) {
        // Disconnecting comes first, so nothing the decoder emits while stopping gets back into
        // this conversion.
        m_decoder->disconnect(this);
        m_decoder->stop();
    }
    m_writer.reset();
}
