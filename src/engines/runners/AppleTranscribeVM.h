#pragma once

#include "engines/runners/PocketSphinxModelFiles.h"
#include "engines/runners/PocketSphinxUtterance.h"
#include "engines/runners/TranscribeRunnerState.h"
#include "model/Result.h"

#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SottovoxModel;
class TranscribeSegment;

// One job's runner of the platform speech engine, which on this system is PocketSphinx with the speech
// models the system has installed. The job's language picks the locale's models; the file is recognised
// on this runner's worker thread and each phrase becomes one segment with its words, on the main thread.
// It never changes the job's status: its caller reads hasError and isCancelled once `finished` has run.
class AppleTranscribeVM : public TranscribeRunnerState {
    Q_OBJECT
    Q_PROPERTY(QString transcription READ transcription NOTIFY stateChanged)

public:
    AppleTranscribeVM(ModelContext& modelContext, TranscribeJob* job, SystemSettingVM* systemSettingVM,
                      QObject* parent = nullptr);
    ~AppleTranscribeVM() override;

    // Transcribes the job's 16 kHz mono WAV file in the language `languageId`; `finished` runs on the main
    // thread when the run has ended, however it ended. A run still going is cancelled first.
    void transcribe(const QUrl& audioFile, SottovoxModel* model, const QString& languageId,
                    std::function<void()> finished = {});
    // Stops the run and resets the published state; segments already written stay.
    Q_INVOKABLE void cancelTranscription();

    // "en" gives "en-US", "no" gives "nb-NO"; a code outside the table is used as the locale unchanged.
    static QString localeForLanguage(const QString& languageCode);
    // Picks the locale's models when they are installed; the error says why the locale cannot be used.
    Status checkLocaleSupport(const QString& localeId);
    // Speech models are installed with the system's packages, so there is no download to request.
    void installSpeechAssets(const QString& localeId);
    // Writes one segment of the trimmed text at the next position and returns it; blank text writes nothing.
    TranscribeSegment* appendResultSegment(const QString& text, float start, float end, float duration);

    QString transcription() const { return m_transcription; }
    qint64 lastSegmentPosition() const { return m_lastSegmentPosition; }

private:
    struct Run;

    void startAnalysis(const std::shared_ptr<Run>& run, const QString& localeId, const QString& wavPath);
    void resultsArrived(const std::vector<PocketSphinxUtterance>& utterances);
    void runEnded(const std::shared_ptr<Run>& run, const Status& outcome);
    void failRun(const QString& message);
    void finishRun();

    QThreadPool m_worker;
    std::shared_ptr<Run> m_run;
    // The models of the locale last checked.
    std::optional<PocketSphinxModelFiles> m_transcriber;
    QString m_transcription;
    qint64 m_lastSegmentPosition = 0;
};
