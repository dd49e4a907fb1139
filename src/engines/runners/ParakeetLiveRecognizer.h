#pragma once

#include "capture/LiveRecognizer.h"

#include "marlowave/AsrModels.h"
#include "marlowave/streaming/StreamingAsrManager.h"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Live text from a Parakeet model through the speech package's streaming manager. Its windows' words are
// tentative until the manager reports a window confirmed, which commits every word before that window.
// accept() waits until the manager has decoded every window the audio so far completes, so a slow model
// holds up the reader (which then skips ahead) instead of piling up audio inside the manager.
class ParakeetLiveRecognizer : public LiveRecognizer {
public:
    // Short windows: the words of a window show once its right context has been heard.
    static marlowave::StreamingAsrConfig liveWindows();
    // Decoded words never change; once this far behind the newest they are committed even unconfirmed.
    static constexpr double maxTentativeSeconds = 10;

    // Loads the model set in `folder`; fails with a readable reason when it cannot.
    static Result<std::unique_ptr<LiveRecognizer>> create(const QString& folder, marlowave::AsrModelVersion version,
                                                          const mlrt::ModelConfiguration& configuration);
    // On a model set already loaded.
    static Result<std::unique_ptr<LiveRecognizer>> start(const marlowave::AsrModels& models);
    ~ParakeetLiveRecognizer() override;

    Result<LiveUpdate> accept(std::span<const float> samples) override;
    Result<LiveUpdate> finish() override;
    // Commits the tentative words without waiting for the manager.
    Result<LiveUpdate> breakOff() override;
    // One window at a time: accept() waits for every window its audio completes.
    double pieceSeconds() const override { return m_manager->config().chunkSeconds; }
    void skip(double seconds) override;

    // Windows the manager cuts from this many samples.
    static std::int64_t windowsIn(std::int64_t samples, const marlowave::StreamingAsrConfig& windows);
    // Tokens run together into words: a token that does not start with a space belongs to the word before.
    static std::vector<LiveWord> wordsOf(const marlowave::StreamingTranscriptionUpdate& update);

private:
    explicit ParakeetLiveRecognizer(std::unique_ptr<marlowave::StreamingAsrManager> manager);
    void take(const marlowave::StreamingTranscriptionUpdate& update, LiveUpdate& into);
    Status failure() const;
    double offsetAt(double streamSeconds) const;
    void commitBefore(double seconds, LiveUpdate& into);

    std::unique_ptr<marlowave::StreamingAsrManager> m_manager;
    marlowave::StreamingUpdateStream m_updates;
    mutable std::mutex m_failureMutex;
    std::optional<std::string> m_failure;
    std::int64_t m_streamSamples = 0;
    std::int64_t m_windowsTaken = 0;
    // Where each skip left the manager's stream, in its seconds, and the seconds skipped up to there.
    std::vector<std::pair<double, double>> m_skips;
    std::vector<LiveWord> m_tentative;
};
