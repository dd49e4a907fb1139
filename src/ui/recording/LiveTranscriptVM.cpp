/*
 * Runs one transcriber per recording and turns its state into text for the panel. refresh() picks
 * the model between recordings, follow() starts a transcriber when a recording starts and finishes
 * it at the stop, and push() feeds it in between. After the stop it stays for display until
 * release() or the next start hands it to retire(), which holds it until it has ended. Text is
 * kept under m_path, so the path is set before anything is kept.
 */
#include "ui/recording/LiveTranscriptVM.h"

#include "model/Console.h"
#include "model/SottovoxModel.h"
#include "ui/recording/RecordedLiveTexts.h"

#include <algorithm>
#include <cmath>
#include <utility>

LiveTranscriptVM::LiveTranscriptVM(LiveModelChoice& choice, QObject* parent)
    : QObject(parent), m_choiceSource(choice)
{
}

void LiveTranscriptVM::setEnabled(bool value)
{
    // follow() reads the switch only when a recording starts, so changing it during a recording
    // neither starts nor stops live text.
    if (m_enabled == value)
        return;
    m_enabled = value;
    emit availabilityChanged();
}

void LiveTranscriptVM::refresh()
{
    if (m_recording)
        return;
    // Without this, a row chosen again would be connected twice and one removal would be reported
    // twice.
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
    return styled(committedText(), tentativeText(), tentativeColour);
}

QString LiveTranscriptVM::styled(const QString& committedWords, const QString& tentativeWords,
                                 const QColor& tentativeColour) const
{
    // Escaped first, so a "<" in the recognised words is shown as text and not read as markup.
    const QString committed = committedWords.toHtmlEscaped();
    const QString tentative = tentativeWords.toHtmlEscaped();
    if (tentative.isEmpty())
        return committed;
    const QString gap = committed.isEmpty() ? QString() : QStringLiteral(" ");
    // Both arguments are filled in one pass, so a "%1" among the tentative words stays as it is.
    return committed + gap + QStringLiteral("<font color=\"%1\">%2</font>").arg(tentativeColour.name(), tentative);
}

QString LiveTranscriptVM::behindText() const
{
    if (!isRunning() || m_transcriber->behindSeconds() < behindNoteSeconds)
        return QString();
    // Rounded to whole seconds: 2.9 s behind shows no note, 3.4 s reads "3 s" and 3.5 s reads "4
    // s".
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
    // Recorders report every state change, so repeats such as recording to finishing end here.
    if (recording == m_recording)
        return;
    const QString previous = std::exchange(m_path, path);
    if (recording) {
        // refresh() does nothing once m_recording is set, so the model for this take must be
        // chosen before the flag.
        refresh();
        m_recording = true;
        // The last recording's live text leaves the panel; this one has its own, or none when the switch is off.
        retire(std::move(m_transcriber), previous);
        m_errorMessage.clear();
        if (enabled())
            start();
        emit textChanged();
        emit runningChanged();
        return;
    }
    m_recording = false;
    if (m_transcriber) {
        m_transcriber->finish();
        // Keeps what is committed so far; the ended handler keeps the text again with any words
        // that came later.
        RecordedLiveTexts::keep(m_path, committedText());
    }
    setCaptionsShown(false);
    emit runningChanged();
}

void LiveTranscriptVM::release()
{
    if (m_recording || !m_transcriber)
        return;
    retire(std::move(m_transcriber), m_path);
    m_errorMessage.clear();
    emit textChanged();
    emit runningChanged();
}

void LiveTranscriptVM::retire(std::unique_ptr<LiveTranscriber> transcriber, const QString& path)
{
    if (!transcriber)
        return;
    // The panel's handlers read m_transcriber, which no longer holds this reader, so they must be
    // cut off before it ends or fails.
    disconnect(transcriber.get(), nullptr, this, nullptr);
    LiveTranscriber* reader = transcriber.get();
    auto done = [this, reader, path] {
        RecordedLiveTexts::keep(path, reader->transcript().committedText());
        const auto it = std::find_if(m_retired.begin(), m_retired.end(),
                                     [reader](const auto& held) { return held.get() == reader; });
        // A reader no longer in the list was already dealt with, so a second signal must not
        // schedule another deletion.
        if (it == m_retired.end())
            return;
        // Ownership is given up without deleting, because the reader may be the very object whose
        // signal is being handled.
        it->release();
        m_retired.erase(it);
        // Its thread has returned; it goes once this signal has.
        reader->deleteLater();
    };
    // Stored before the check below, since done() looks the reader up in this list.
    m_retired.push_back(std::move(transcriber));
    // A reader that has already ended or failed may send no further signal, so it is dealt with at
    // once.
    if (reader->hasEnded() || !reader->errorMessage().isEmpty())
        return done();
    connect(reader, &LiveTranscriber::ended, this, done);
    connect(reader, &LiveTranscriber::failed, this, done);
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
    // After an error the transcriber still exists to show its text, but takes no more blocks.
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
    // The transcriber is left in place, so its text stays readable; the error message set next is
    // what makes isRunning() false.
    RecordedLiveTexts::keep(m_path, committedText());
    m_errorMessage = stoppedText(reason);
    printLine(m_errorMessage);
    emit textChanged();
    emit runningChanged();
}
