/*
 * Runs one dictation at a time. open() builds a chain from capture stream to transcriber to
 * session to typing channel, and signals then carry it: samples are pushed to the transcriber, and
 * its changes go to the session, which types them. stop() lets the transcriber finish what it
 * holds and its ended signal leads to end(), while fail() goes there directly. end() takes the
 * chain down, and only the sound server connection is kept for the next start.
 */
#include "dictation/DictationController.h"

#include "dictation/ClipboardTypingChannel.h"
#include "dictation/OwnWindowGuard.h"

#include <utility>

DictationController::DictationController(LiveTranscriber::RecognizerFactory recognizer, ChannelFactory channel, QObject* parent)
    : QObject(parent), m_recognizer(std::move(recognizer)), m_channelFactory(std::move(channel))
{
}

DictationController::~DictationController()
{
    // The sources of new words go first, so that nothing can be typed any more when the channel is
    // released.
    m_live.reset();
    m_stream.reset();
    if (m_channel)
        m_channel->release();
}

QString DictationController::copiedText()
{
    return ClipboardTypingChannel::notice();
}

bool DictationController::command(const QString& name)
{
    if (name == QLatin1String("start"))
        start();
    else if (name == QLatin1String("stop"))
        stop();
    else if (name == QLatin1String("toggle"))
        toggle();
    else
        return false;
    return true;
}

void DictationController::toggle()
{
    if (m_active)
        stop();
    else
        start();
}

void DictationController::start()
{
    if (m_active)
        return;
    setErrorMessage({});
    // open() may fail halfway, so whatever it had built is dropped, the session before the channel
    // it refers to. The active flag was never set, so no activeChanged is emitted.
    if (Status failed = open()) {
        m_live.reset();
        m_stream.reset();
        m_session.reset();
        m_channel.reset();
        setErrorMessage(failed->description);
        return;
    }
    setActive(true);
}

// The microphone is checked before the typing channel opens, so the desktop never asks to allow typing for
// a dictation that cannot hear.
Status DictationController::open()
{
    if (!m_pulse) {
        Result<std::shared_ptr<PulseSession>> pulse = PulseSession::connect();
        if (!pulse) {
            AppError failed = pulse.error();
            failed.description = QStringLiteral("Dictation cannot start: ") + failed.description;
            return failed;
        }
        m_pulse = pulse.value();
    }
    if (!m_pulse->sourceChannels(m_source))
        return AppError{"Dictation", 3, m_source.isEmpty()
            ? QStringLiteral("Dictation cannot start: no microphone is connected.")
            : QStringLiteral("Dictation cannot start: the microphone \"%1\" is not connected.").arg(m_source), {}};
    Result<std::unique_ptr<TypingChannel>> channel = m_channelFactory();
    if (!channel)
        return channel.error();
    m_channel = std::make_unique<OwnWindowGuard>(std::move(channel).value());
    // The session keeps working on this channel by reference, so the channel has to outlive it
    // wherever the two are reset.
    m_session = std::make_unique<DictationSession>(*m_channel);
    m_live = std::make_unique<LiveTranscriber>(m_recognizer);
    connect(m_live.get(), &LiveTranscriber::changed, this, &DictationController::typeCommitted);
    connect(m_live.get(), &LiveTranscriber::failed, this, [this] { fail(m_live->errorMessage()); });
    connect(m_live.get(), &LiveTranscriber::ended, this, &DictationController::end);
    m_stream = std::make_unique<CaptureStream>(m_pulse, CaptureStream::Format{sampleRate, 1});
    connect(m_stream.get(), &CaptureStream::samples, this, [this](const QVector<float>& samples, qint64 captureUs) {
        // Blocks already queued when dictation ended arrive after the transcriber has gone.
        if (m_live && !m_stopping)
            m_live->push(samples, 1, sampleRate, captureUs);
    });
    connect(m_stream.get(), &CaptureStream::ended, this, &DictationController::fail);
    // Started last, when everything its signals reach is in place.
    return m_stream->start(m_source);
}

void DictationController::stop()
{
    if (!m_active || m_stopping)
        return;
    // From here the samples handler drops blocks still queued, so no audio is pushed after
    // finish(). Dictation stays active until the transcriber reports its end, and a second stop()
    // meanwhile does nothing.
    m_stopping = true;
    m_stream->stop();
    m_live->finish();
}

void DictationController::typeCommitted()
{
    if (Status failed = m_session->update(m_live->transcript()))
        fail(failed->description);
}

void DictationController::fail(const QString& reason)
{
    // Set before end(), which keeps a message already there: the first reason is the one the user
    // sees.
    setErrorMessage(QStringLiteral("Dictation stopped: %1").arg(reason));
    end();
}

void DictationController::end()
{
    // Several signals can lead here for one dictation. Once it is over the session and the
    // transcriber are gone, so a later call must not go on.
    if (!m_active)
        return;
    typeCommitted();
    if (Status failed = m_session->finish(); failed && m_errorMessage.isEmpty())
        setErrorMessage(QStringLiteral("Dictation stopped: %1").arg(failed->description));
    // Both texts are read while the session still exists; it is reset below.
    const QString text = m_session->dictatedText();
    // Words the target never got are not lost: they wait on the clipboard, and a notification says so.
    if (const QString untyped = m_session->untypedText().trimmed(); !untyped.isEmpty()) {
        ClipboardTypingChannel(m_notificationBus).type(untyped);
        setErrorMessage(m_errorMessage + QLatin1Char('\n') + copiedText());
    }
    // Deleted later: this may run inside a signal of the transcriber or the stream.
    m_live.release()->deleteLater();
    // release() also empties the member at once, so handlers that run before the deletion see no
    // transcriber.
    m_stream.release()->deleteLater();
    m_session.reset();
    m_channel.reset();
    m_stopping = false;
    setActive(false);
    // Emitted last, with the controller idle again, so a receiver may call start() at once.
    emit dictated(text);
}

void DictationController::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit activeChanged();
}

void DictationController::setErrorMessage(const QString& message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}
