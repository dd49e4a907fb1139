#pragma once

#include "capture/CaptureStream.h"
#include "capture/LiveTranscriber.h"
#include "dictation/DictationSession.h"
#include "dictation/TypingChannel.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

// Starts and stops dictation: the microphone heard by the live engine, its committed words typed where the
// keyboard focus is. Anything that ends dictation early (no microphone, the engine or the typing failing)
// stops it and says why in errorMessage.
class DictationController : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged)
public:
    using ChannelFactory = std::function<Result<std::unique_ptr<TypingChannel>>()>;
    static constexpr int sampleRate = 16000;

    DictationController(LiveTranscriber::RecognizerFactory recognizer, ChannelFactory channel, QObject* parent = nullptr);
    ~DictationController() override;

    bool active() const { return m_active; }
    QString errorMessage() const { return m_errorMessage; }
    // The live engine the next start() hears with.
    void setRecognizer(LiveTranscriber::RecognizerFactory recognizer) { m_recognizer = std::move(recognizer); }
    // The microphone to hear; empty: the sound server's default source.
    void setSource(const QString& source) { m_source = source; }

    Q_INVOKABLE void start();
    // What the engine still holds is typed before dictation ends.
    Q_INVOKABLE void stop();
    Q_INVOKABLE void toggle();
    // A command handed over by a launch ("start", "stop" or "toggle"); false for any other word.
    bool command(const QString& name);
    // What dictation says when the words it could not type wait on the clipboard.
    static QString copiedText();

signals:
    void activeChanged();
    void errorMessageChanged();
    // One dictation ended; the text it left in the target, empty when it typed nothing.
    void dictated(const QString& text);

private:
    Status open();
    void typeCommitted();
    void end();
    void fail(const QString& reason);
    void setActive(bool active);
    void setErrorMessage(const QString& message);

    LiveTranscriber::RecognizerFactory m_recognizer;
    ChannelFactory m_channelFactory;
    QString m_source;
    std::shared_ptr<PulseSession> m_pulse;
    std::unique_ptr<TypingChannel> m_channel;
    std::unique_ptr<DictationSession> m_session;
    std::unique_ptr<CaptureStream> m_stream;
    std::unique_ptr<LiveTranscriber> m_live;
    bool m_active = false;
    bool m_stopping = false;
    QString m_errorMessage;
};
