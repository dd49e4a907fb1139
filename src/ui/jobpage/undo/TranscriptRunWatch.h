#pragma once

#include <QObject>
#include <QPointer>

class SpeakerDiarizationVM;
class TranscribeJob;
class TranslationVM;

// Tells when a run that writes a job's segments, words or speakers starts or ends: its transcription,
// translation or speaker detection. An AI request only reads the transcript, so it is not one of them.
// Each says which run it was, as the history's reason for being cleared names it.
class TranscriptRunWatch : public QObject {
    Q_OBJECT
public:
    struct Runs {
        TranslationVM* translation = nullptr;
        SpeakerDiarizationVM* diarization = nullptr;
    };

    TranscriptRunWatch(TranscribeJob* job, Runs runs, QObject* parent = nullptr);

signals:
    // started is false when the run ended.
    void runChanged(const QString& run, bool started);

private:
    void follow(const QString& run, bool running, bool& seen);

    QPointer<TranscribeJob> m_job;
    Runs m_runs;
    bool m_transcribing = false;
    bool m_translating = false;
    bool m_diarizing = false;
};
