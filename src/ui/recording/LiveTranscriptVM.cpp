#include "ui/recording/LiveTranscriptVM.h"

#include "model/Console.h"
#include "model/SottovoxModel.h"
#include "ui/recording/RecordedLiveTexts.h"

#include <cmath>

LiveTranscriptVM::LiveTranscriptVM(LiveModelChoice& choice, QObject* parent)
    : QObject(parent), m_choiceSource(choice)
{
}

void LiveTranscriptVM::setEnabled(bool value)
{
    if (m_enabled == value)
        return;
    m_enabled = value;
    emit availabilityChanged();
}

void LiveTranscriptVM::refresh()
{
    if (m_recording)
        return;
    if (m_choice.row)
        disconnect(m_choice.row, nullptr, this, nullptr);
    m_choice = m_choiceSource.choose();
    if (m_choice.row)
        connect(m_choice.row, &SottovoxModel::changed, this, [this] {
            if (m_choice.row && !m_choice.row->isDownloaded())
                modelRemoved();
        });
    emit availabilityChanged();
}

QString LiveTranscriptVM::committedText() const
{
    return m_transcriber ? m_transcriber->transcript().committedText() : QString();
}

QString LiveTranscriptVM::tentativeText() const
{
    return m_transcriber ? m_transcriber->transcript().tentativeText() : QString();
}

bool LiveTranscriptVM::hasText() const
{
    return m_transcriber && !m_transcriber->transcript().isEmpty();
}

QString LiveTranscriptVM::styledText(const QColor& tentativeColour) const
{
    const QString committed = committedText().toHtmlEscaped();
    const QString tentative = tentativeText().toHtmlEscaped();
    if (tentative.isEmpty())
        return committed;
    const QString gap = committed.isEmpty() ? QString() : QStringLiteral(" ");
    return committed + gap + QStringLiteral("<font color=\"%1\">%2</font>").arg(tentativeColour.name(), tentative);
}

QString LiveTranscriptVM::behindText() const
{
    if (!isRunning() || m_transcriber->behindSeconds() < behindNoteSeconds)
        return QString();
    return QStringLiteral("Live text is %1 s behind").arg(std::lround(m_transcriber->behindSeconds()));
}

QString LiveTranscriptVM::stoppedText(const QString& reason)
{
    return QStringLiteral("Live text stopped: %1 The recording goes on.").arg(reason);
}

void LiveTranscriptVM::setCaptionsShown(bool shown)
{
    if (m_captionsShown == shown)
        return;
    m_captionsShown = shown;
    emit captionsShownChanged();
}

void LiveTranscriptVM::follow(bool recording, const QString& path)
{
    if (recording == m_recording)
        return;
    m_path = path;
    if (recording) {
        refresh();
        m_recording = true;
        // The last recording's live text goes; this one has its own, or none when the switch is off.
        m_transcriber.reset();
        m_errorMessage.clear();
        if (enabled())
            start();
        emit textChanged();
        emit runningChanged();
        return;
    }
    m_recording = false;
    if (m_transcriber)
        m_transcriber->finish();
    setCaptionsShown(false);
    emit runningChanged();
}

void LiveTranscriptVM::start()
{
    m_transcriber = std::make_unique<LiveTranscriber>(m_choice.factory);
    connect(m_transcriber.get(), &LiveTranscriber::changed, this, &LiveTranscriptVM::textChanged);
    connect(m_transcriber.get(), &LiveTranscriber::ended, this, [this] {
        RecordedLiveTexts::keep(m_path, committedText());
        emit runningChanged();
    });
    connect(m_transcriber.get(), &LiveTranscriber::failed, this,
            [this] { stop(m_transcriber->errorMessage()); });
}

void LiveTranscriptVM::push(const QVector<float>& interleaved, int channels, int sampleRate, qint64 captureUs, int track)
{
    if (m_recording && m_transcriber && m_errorMessage.isEmpty())
        m_transcriber->push(interleaved, channels, sampleRate, captureUs, track);
}

void LiveTranscriptVM::modelRemoved()
{
    if (isRunning())
        stop(QStringLiteral("the model %1 was removed.").arg(m_choice.engineName));
    else
        refresh();
}

void LiveTranscriptVM::stop(const QString& reason)
{
    RecordedLiveTexts::keep(m_path, committedText());
    m_errorMessage = stoppedText(reason);
    printLine(m_errorMessage);
    emit textChanged();
    emit runningChanged();
}
