/*
 * Connects two recorders to a live transcript each: recorded blocks pass through the onRecorded
 * callbacks into push(), while state signals drive follow() and, once a recorder is idle again,
 * release(). What the captions window shows is worked out from the two transcripts' own flags, the
 * microphone first when both qualify. The font size is held only in QSettings and is clamped both
 * on reading and on writing.
 */
#include "ui/recording/LiveTexts.h"

#include "capture/AppAudioRecordingState.h"
#include "capture/AppAudioRecordingVM.h"
#include "capture/AudioRecordingVM.h"

#include <QSettings>

#include <algorithm>

LiveTexts::LiveTexts(LiveModelChoice& choice, Recorders recorders, QObject* parent)
    : QObject(parent), m_microphone(choice), m_application(choice)
{
    recorders.microphone.onRecorded = [this](const QVector<float>& samples, int channels, int rate, qint64 us) {
        m_microphone.push(samples, channels, rate, us);
    };
    recorders.application.onRecorded = [this](int track, const QVector<float>& samples, int channels, int rate,
                                              qint64 us) {
        m_application.push(samples, channels, rate, us, track);
    };
    // The struct came by value but its members are references, so the lambda refers to the
    // recorder itself and not to the parameter that ends with this constructor.
    connect(&recorders.microphone, &AudioRecordingVM::stateChanged, this,
            [this, &recorder = recorders.microphone] {
                // The sound that comes after Stop is in the file, so live text hears it too.
                m_microphone.follow(recorder.isRecording() || recorder.isFinishing(), recorder.audioPath());
                // A stopped take keeps its text in the panel; only a recorder that is neither
                // recording, finishing nor stopped has let it go.
                if (!recorder.isRecording() && !recorder.isFinishing() && !recorder.hasStopped())
                    m_microphone.release();
            });
    connect(&recorders.applicationState, &AppAudioRecordingState::changed, this,
            [this, &state = recorders.applicationState, &recorder = recorders.application] {
                m_application.follow(state.isRecording() || state.isFinishing(), recorder.recordedFilePath());
                if (!state.isRecording() && !state.isFinishing() && !state.hasStopped())
                    m_application.release();
            });
    // Both captions properties share one signal, so a change of either flag in either transcript
    // must raise it.
    for (LiveTranscriptVM* live : {&m_microphone, &m_application}) {
        connect(live, &LiveTranscriptVM::captionsShownChanged, this, &LiveTexts::captionsChanged);
        connect(live, &LiveTranscriptVM::runningChanged, this, &LiveTexts::captionsChanged);
    }
}

QObject* LiveTexts::captions() const
{
    for (const LiveTranscriptVM* live : {&m_microphone, &m_application})
        if (live->captionsShown())
            return const_cast<LiveTranscriptVM*>(live);
    return nullptr;
}

bool LiveTexts::canShowCaptions() const
{
    return m_microphone.isRunning() || m_application.isRunning();
}

void LiveTexts::showCaptions()
{
    for (LiveTranscriptVM* live : {&m_microphone, &m_application})
        if (live->isRunning()) {
            live->setCaptionsShown(true);
            return;
        }
}

int LiveTexts::storedFontSize()
{
    // A stored value that is no number reads as 0 and so gives 16; a stored 100 gives 72.
    return std::clamp(QSettings().value(QLatin1String(fontSizeKey), defaultFontSize).toInt(), minFontSize, maxFontSize);
}

void LiveTexts::storeFontSize(int pixels)
{
    QSettings().setValue(QLatin1String(fontSizeKey), std::clamp(pixels, minFontSize, maxFontSize));
}

void LiveTexts::setCaptionsFontSize(int pixels)
{
    // The clamped size is compared, so asking for 80 when 72 is stored writes nothing and emits
    // nothing.
    if (std::clamp(pixels, minFontSize, maxFontSize) == storedFontSize())
        return;
    storeFontSize(pixels);
    emit captionsFontSizeChanged();
}
