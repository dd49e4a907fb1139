#pragma once

#include "ui/recording/LiveModelChoice.h"
#include "ui/recording/LiveTranscriptVM.h"

#include <QObject>

class AppAudioRecordingState;
class AppAudioRecordingVM;
class AudioRecordingVM;

// The live text of the microphone recorder and of the application recorder (the meeting recorder's too),
// each tapping its recorder's written blocks and following its starts and stops; and which one the
// captions window shows.
class LiveTexts : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* captions READ captions NOTIFY captionsChanged)
    Q_PROPERTY(bool canShowCaptions READ canShowCaptions NOTIFY captionsChanged)
    Q_PROPERTY(int captionsFontSize READ captionsFontSize WRITE setCaptionsFontSize NOTIFY captionsFontSizeChanged)

public:
    struct Recorders {
        AudioRecordingVM& microphone;
        AppAudioRecordingVM& application;
        AppAudioRecordingState& applicationState;
    };

    LiveTexts(LiveModelChoice& choice, Recorders recorders, QObject* parent = nullptr);

    LiveTranscriptVM& microphone() { return m_microphone; }
    LiveTranscriptVM& application() { return m_application; }
    // The live text the captions window shows; none while it is closed.
    QObject* captions() const;
    // Live text runs in a recording now.
    bool canShowCaptions() const;
    // The captions' font size in pixels, kept in the user's settings.
    static constexpr const char* fontSizeKey = "liveCaptionsFontSize";
    static constexpr int defaultFontSize = 28;
    static constexpr int minFontSize = 16;
    static constexpr int maxFontSize = 72;
    int captionsFontSize() const { return storedFontSize(); }
    void setCaptionsFontSize(int pixels);
    static int storedFontSize();
    static void storeFontSize(int pixels);
    // "Live Captions" in the status menu: the captions of the recording under way.
    Q_INVOKABLE void showCaptions();

signals:
    void captionsChanged();
    void captionsFontSizeChanged();

private:
    LiveTranscriptVM m_microphone;
    LiveTranscriptVM m_application;
};
