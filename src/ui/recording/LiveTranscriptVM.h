#pragma once

#include "capture/LiveTranscriber.h"
#include "ui/recording/LiveModelChoice.h"

#include <QColor>
#include <QObject>
#include <QPointer>

#include <memory>

// The live text of one recorder, for its sheet's panel and the captions window: the "Live Transcript"
// switch (on by default when a model can run live, off and disabled with the reason when none can), the
// model named beside it, committed and tentative text, how far behind it is and why it stopped. Live text
// runs from the recording's start to its end and is never the job's transcript.
class LiveTranscriptVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY availabilityChanged)
    Q_PROPERTY(bool available READ available NOTIFY availabilityChanged)
    Q_PROPERTY(QString unavailableReason READ unavailableReason NOTIFY availabilityChanged)
    Q_PROPERTY(QString engineName READ engineName NOTIFY availabilityChanged)
    Q_PROPERTY(QString committedText READ committedText NOTIFY textChanged)
    Q_PROPERTY(QString tentativeText READ tentativeText NOTIFY textChanged)
    Q_PROPERTY(bool hasText READ hasText NOTIFY textChanged)
    Q_PROPERTY(QString behindText READ behindText NOTIFY textChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY textChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY runningChanged)
    Q_PROPERTY(bool captionsShown READ captionsShown WRITE setCaptionsShown NOTIFY captionsShownChanged)

public:
    // The note on lag appears from this many seconds behind.
    static constexpr double behindNoteSeconds = 3;

    explicit LiveTranscriptVM(LiveModelChoice& choice, QObject* parent = nullptr);

    bool enabled() const { return m_enabled && available(); }
    void setEnabled(bool value);
    bool available() const { return m_choice.reason.isEmpty(); }
    QString unavailableReason() const { return m_choice.reason; }
    QString engineName() const { return m_choice.engineName; }
    QString committedText() const;
    QString tentativeText() const;
    bool hasText() const;
    QString behindText() const;
    QString errorMessage() const { return m_errorMessage; }
    bool isRunning() const { return m_transcriber && !m_transcriber->hasEnded() && m_errorMessage.isEmpty(); }
    bool captionsShown() const { return m_captionsShown; }
    void setCaptionsShown(bool shown);
    const LiveTranscriber* transcriber() const { return m_transcriber.get(); }

    // Committed text, then the tentative words in `tentativeColour`, as styled text.
    QString styledText(const QColor& tentativeColour) const;
    // The same of the texts given: a view binds it to the committedText and tentativeText properties, which
    // tell it of each change, where a call reading them itself would be called once.
    Q_INVOKABLE QString styled(const QString& committed, const QString& tentative, const QColor& tentativeColour) const;
    // Looks again at which model runs live (a sheet opens, a model came or went); not while live text runs.
    Q_INVOKABLE void refresh();
    // The recorder started or stopped; from the stop on its file's live text is kept for the job's page.
    void follow(bool recording, const QString& path);
    // The recorder let its take go (handed over or thrown away): the panel is empty again, while the take's
    // last words are still decoded and kept for its job.
    void release();
    // The tap: every recorded block, with the number of its track.
    void push(const QVector<float>& interleaved, int channels, int sampleRate, qint64 captureUs, int track = 0);
    // The live model's file went away: live text stops and says why; the recording goes on.
    void modelRemoved();
    static QString stoppedText(const QString& reason);

signals:
    void availabilityChanged();
    void textChanged();
    void runningChanged();
    void captionsShownChanged();

private:
    void start();
    void stop(const QString& reason);
    // The take's reader finishes apart, off the main thread: its text is kept for path once it has ended.
    void retire(std::unique_ptr<LiveTranscriber> transcriber, const QString& path);

    LiveModelChoice& m_choiceSource;
    LiveModelChoice::Choice m_choice;
    bool m_enabled = true;
    bool m_recording = false;
    QString m_path;
    std::unique_ptr<LiveTranscriber> m_transcriber;
    // Readers of earlier takes still decoding their last words.
    std::vector<std::unique_ptr<LiveTranscriber>> m_retired;
    QString m_errorMessage;
    bool m_captionsShown = false;
};
