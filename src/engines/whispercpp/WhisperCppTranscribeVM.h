#pragma once

#include "engines/whispercpp/WhisperCppAsyncOutcome.h"
#include "engines/whispercpp/WhisperCppEngine.h"
#include "engines/whispercpp/WhisperCppSegmenter.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class ModelContext;
class SottovoxModel;
class SystemSettingVM;
class TranscribeJob;

// Runs whisper.cpp for one job and writes the job's segments and words while the audio is decoded.
// The model loads on a worker thread and inference runs on another; everything else, records included,
// happens on the main thread. It never changes the job's status: its caller reads the outcome from
// hasError, errorMessage and isCancelled once the run has finished.
class WhisperCppTranscribeVM : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isTranscribing READ isTranscribing NOTIFY stateChanged)
    Q_PROPERTY(bool isCancelled READ isCancelled NOTIFY stateChanged)
    Q_PROPERTY(bool hasError READ hasError NOTIFY stateChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(double transcriptionProgress READ transcriptionProgress NOTIFY stateChanged)
    Q_PROPERTY(std::optional<QString> transcriptionProgressLabel READ transcriptionProgressLabel NOTIFY stateChanged)
    Q_PROPERTY(std::optional<double> realTimeFactor READ realTimeFactor NOTIFY stateChanged)
    Q_PROPERTY(std::optional<double> tokensPerSecond READ tokensPerSecond NOTIFY stateChanged)

public:
    WhisperCppTranscribeVM(ModelContext& modelContext, TranscribeJob* transcribeJob, SystemSettingVM* systemSettingVM,
                           QObject* parent = nullptr);
    // Loads models through `engineFactory` instead of whisper.cpp itself.
    WhisperCppTranscribeVM(ModelContext& modelContext, TranscribeJob* transcribeJob, SystemSettingVM* systemSettingVM,
                           WhisperCppEngineFactory engineFactory, QObject* parent = nullptr);
    ~WhisperCppTranscribeVM() override;

    // Runs one transcription of a 16 kHz WAV file; `finished` runs on the main thread when it has ended,
    // whatever the outcome. `languageCode` "auto" lets whisper.cpp detect the language.
    void transcribe(const QUrl& audioFile, SottovoxModel* model, const QString& languageCode,
                    std::function<void()> finished = {});
    // Asks the running transcription to stop; returns once whisper.cpp has taken the request.
    Q_INVOKABLE void cancelTranscription();
    // Releases the loaded model.
    void cleanup();

    // Where the row's model file lives (the catalogue's rule); nothing when its folder cannot be made.
    static std::optional<QString> whisperCppModelPath(const SottovoxModel& row);

    bool isTranscribing() const { return m_isTranscribing; }
    bool isCancelled() const { return m_isCancelled; }
    bool hasError() const { return m_hasError; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    double transcriptionProgress() const { return m_transcriptionProgress; }
    std::optional<QString> transcriptionProgressLabel() const { return m_transcriptionProgressLabel; }
    std::optional<double> realTimeFactor() const { return m_realTimeFactor; }
    std::optional<double> tokensPerSecond() const { return m_tokensPerSecond; }
    qint64 lastSegmentPosition() const { return m_segmenter.lastSegmentPosition(); }
    // Where the last run's model computed; nothing when no model loaded.
    std::optional<QString> device() const { return m_device; }
    // Later runs translate the speech into English instead of transcribing it.
    void setTranslateTask(bool translate) { m_translateTask = translate; }

signals:
    // Any published value changed, or segments of the running transcription were written.
    void stateChanged();

private:
    void loadModel(SottovoxModel* model, std::function<void(std::shared_ptr<WhisperCppEngine>)> loaded);
    void startRun(std::shared_ptr<WhisperCppEngine> engine, const QUrl& audioFile, const QString& languageCode);
    void runWhisperCppNative(const QUrl& audioFile, const QString& languageCode);
    void runEnded(const WhisperCppAsyncOutcome& outcome);
    void resultArrived(const WhisperCppAsyncResult& result);
    void errorArrived(const WhisperCppAsyncError& error);
    void failSetup(const WhisperCppAsyncError& error);
    void endAsCancelled();
    void finishRun();
    void appendEngineSegments(const QList<WhisperCppAsyncSegment>& batch);
    void flushBufferedWords();
    void writeSegment(const WhisperCppClosedSegment& closed);
    WhisperCppDecodeOptions decodeOptions(const QString& languageCode) const;
    QString namingTheUsersFile(QString message) const;

    ModelContext& m_modelContext;
    QPointer<TranscribeJob> m_transcribeJob;
    SystemSettingVM* m_systemSettingVM;
    bool m_translateTask = false;
    WhisperCppEngineFactory m_engineFactory;
    std::shared_ptr<WhisperCppEngine> m_whisperBridge;
    // Read by the decoding thread through the cancel check; outlives the runner.
    std::shared_ptr<std::atomic_bool> m_isCancelRequested = std::make_shared<std::atomic_bool>(false);
    WhisperCppSegmenter m_segmenter;
    std::function<void()> m_finished;
    QString m_audioPath; // the job's working copy, which the user never sees

    bool m_isTranscribing = false;
    bool m_isCancelled = false;
    bool m_hasError = false;
    std::optional<QString> m_errorMessage;
    double m_transcriptionProgress = 0;
    std::optional<QString> m_transcriptionProgressLabel;
    std::optional<double> m_realTimeFactor;
    std::optional<double> m_tokensPerSecond;
    std::optional<QString> m_device;
};
