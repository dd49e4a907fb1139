#pragma once

#include "engines/runners/MarlowaveSegmenter.h"
#include "engines/runners/TranscribeRunnerState.h"

#include <QThreadPool>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SottovoxModel;

namespace marlowave {
struct TokenTiming;
}

// Runs one job on a Parakeet model: the job's WAV file is read and recognised in pieces of 30 s, and the
// timed tokens of each piece become words and segments of the job as the piece ends. Loading, reading and
// recognition happen on this runner's own worker thread, one piece at a time, while records and every
// published value change on the main thread. A cancel takes effect between pieces: the piece in flight is
// dropped. The model set is loaded for each run and freed at its end, unless a RuntimeModelHold lives: then
// the run takes the hold's set, loaded once, with a manager of its own. It never changes the job's status:
// its caller reads hasError once `finished` has run.
class MarlowaveTranscribeVM : public TranscribeRunnerState {
    Q_OBJECT
    Q_PROPERTY(QString transcription READ transcription NOTIFY stateChanged)

public:
    // 30 s at 16 kHz.
    static constexpr std::size_t pieceSamples = 480000;

    MarlowaveTranscribeVM(ModelContext& modelContext, TranscribeJob* job, SystemSettingVM* systemSettingVM,
                          QObject* parent = nullptr);
    // A piece in flight is waited for; its caller is still told the run ended.
    ~MarlowaveTranscribeVM() override;

    // Transcribes the job's 16 kHz WAV file with the row's Parakeet model; the language is only logged.
    void transcribe(const QUrl& audioFile, SottovoxModel* model, const QString& languageId,
                    std::function<void()> finished = {});
    // Clears the run state; the cancelled flag is the caller's to set.
    void resetTranscriptionState();

    // One piece's token timings into words and closed segments, times moved by the piece's offset.
    void mergeTokensIntoWords(const std::vector<marlowave::TokenTiming>& tokens);
    // The carried word and the waiting words into a last segment, then the store is saved.
    void flushBufferedWords();

    QString transcription() const { return m_transcription; }
    // Where the last run computed, for the job: a graphics device, or the processor and why.
    std::optional<QString> device() const { return m_device; }
    const MarlowaveSegmenter& segmenter() const { return m_segmenter; }

private:
    struct Run;
    struct PieceOutcome;

    template <typename Work, typename Then>
    void onWorker(const std::shared_ptr<Run>& run, Work work, Then then);
    void prepared(const std::shared_ptr<Run>& run, const std::optional<QString>& failure);
    void startPiece(const std::shared_ptr<Run>& run);
    void pieceDone(const std::shared_ptr<Run>& run, const PieceOutcome& outcome);
    void fail(const std::shared_ptr<Run>& run, const QString& message);
    void endRun(const std::shared_ptr<Run>& run);
    void noteDevice(const std::string& device);

    QThreadPool m_worker;
    std::shared_ptr<Run> m_run;
    MarlowaveSegmenter m_segmenter;
    QString m_transcription;
    std::optional<QString> m_device;
};
