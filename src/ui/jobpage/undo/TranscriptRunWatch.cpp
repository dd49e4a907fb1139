/*
 * Remembers for each of three runs whether it was last seen running, and emits runChanged when
 * that flips. The sources' signals all pass through follow(), which drops the ones that leave the
 * running state as it was.
 */
#include "ui/jobpage/undo/TranscriptRunWatch.h"

#include "engines/runners/SpeakerDiarizationVM.h"
#include "model/TranscribeJob.h"
#include "processing/TranslationVM.h"

TranscriptRunWatch::TranscriptRunWatch(TranscribeJob* job, Runs runs, QObject* parent)
    : QObject(parent), m_job(job), m_runs(runs)
{
    if (job) {
        // Taken before connecting, so a run already under way is not reported as a start, but its
        // end is.
        m_transcribing = job->jobStatus() == JobStatus::running;
        connect(job, &TranscribeJob::changed, this, [this] {
            follow("the transcription", m_job && m_job->jobStatus() == JobStatus::running, m_transcribing);
        });
    }
    if (TranslationVM* translation = runs.translation) {
        m_translating = translation->isTranslating();
        connect(translation, &TranslationVM::isTranslatingChanged, this,
                [this, translation] { follow("the translation", translation->isTranslating(), m_translating); });
    }
    if (SpeakerDiarizationVM* diarization = runs.diarization) {
        m_diarizing = diarization->isProcessing();
        connect(diarization, &SpeakerDiarizationVM::changed, this,
                [this, diarization] { follow("speaker detection", diarization->isProcessing(), m_diarizing); });
    }
}

void TranscriptRunWatch::follow(const QString& run, bool running, bool& seen)
{
    if (running == seen)
        return;
    // Stored before the signal, so a nested notification compares with the new state.
    seen = running;
    emit runChanged(run, running);
}
