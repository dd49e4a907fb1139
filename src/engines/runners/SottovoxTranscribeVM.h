#pragma once

#include "engines/runners/SottovoxSegmenter.h"
#include "engines/runners/TranscribeRunnerState.h"

#include "sottovox/TranscriptionTimings.h"

#include <QThreadPool>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

class SottovoxModel;

namespace sottovox {
class Sottovox;
struct DecodingOptions;
struct SottovoxConfig;
}

// Runs one job on the Sottovox engine. The engine is made for the job's catalogue row on first use and kept
// until a run asks for another model or folder; its models are freed after each run unless a RuntimeModelHold
// lives, whose loaded models it then shares;
// setting up and decoding happen on this runner's own worker thread, one run at a time, while segments,
// words and every published value change on the main thread as the engine reports them. It never changes
// the job's status: its caller reads hasError and isCancelled once `finished` has run.
class SottovoxTranscribeVM : public TranscribeRunnerState {
    Q_OBJECT
    Q_PROPERTY(QString transcription READ transcription NOTIFY stateChanged)
    Q_PROPERTY(std::optional<double> realTimeFactor READ realTimeFactor NOTIFY stateChanged)
    Q_PROPERTY(std::optional<double> tokensPerSecond READ tokensPerSecond NOTIFY stateChanged)

public:
    SottovoxTranscribeVM(ModelContext& modelContext, TranscribeJob* job, SystemSettingVM* systemSettingVM,
                         QObject* parent = nullptr);
    ~SottovoxTranscribeVM() override;

    // Transcribes the job's 16 kHz WAV file with the row's model; `languageId` "auto" detects the language.
    void transcribe(const QUrl& audioFile, SottovoxModel* model, const QString& languageId,
                    std::function<void()> finished = {});
    // Stops the run at its next decoding step; records already written stay.
    Q_INVOKABLE void cancelTranscription();

    QString transcription() const { return m_transcription; }
    std::optional<double> realTimeFactor() const { return m_realTimeFactor; }
    std::optional<double> tokensPerSecond() const { return m_tokensPerSecond; }
    std::optional<sottovox::TranscriptionTimings> timings() const { return m_timings; }
    // Where the last run computed, for the job: a graphics device, or the processor and why.
    std::optional<QString> device() const { return m_device; }

    // What the engine is created with for a row: its variant and folder, compute units from the settings.
    static sottovox::SottovoxConfig engineConfig(const SottovoxModel& model, const SystemSettingVM& settings);
    static sottovox::DecodingOptions decodingOptions(const SystemSettingVM& settings, const QString& languageId);
    // Later runs translate the speech into English instead of transcribing it.
    void setTranslateTask(bool translate) { m_translateTask = translate; }

private:
    struct Run;
    // The engine and the model and folder it was made for.
    struct Loaded {
        std::shared_ptr<sottovox::Sottovox> engine;
        std::optional<std::string> model;
        std::optional<std::string> folder;
    };

    void startRun(std::shared_ptr<Run> run);
    static void work(const std::shared_ptr<Run>& run);
    void noteDevice(const std::string& device);
    void runEnded(const std::shared_ptr<Run>& run);
    void appendEngineSegments(const std::vector<sottovox::TranscriptionSegment>& segments);
    void flushBufferedWords();
    void writeSegment(const SottovoxSegmenter::Segment& closed);
    void transcriptionStateArrived(int state);

    QThreadPool m_worker;
    // The engine, made on first use; only the worker thread touches it, one run at a time.
    std::shared_ptr<Loaded> m_whisper = std::make_shared<Loaded>();
    std::shared_ptr<Run> m_run;
    SottovoxSegmenter m_segmenter;
    QString m_transcription;
    std::optional<double> m_realTimeFactor;
    std::optional<double> m_tokensPerSecond;
    std::optional<sottovox::TranscriptionTimings> m_timings;
    std::optional<QString> m_device;
    bool m_translateTask = false;
};
