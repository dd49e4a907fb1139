#pragma once

#include "capture/LiveRecognizer.h"
#include "capture/LocalAgreement.h"
#include "engines/whispercpp/WhisperCppBridge.h"
#include "engines/whispercpp/WhisperCppDecodeOptions.h"

#include <memory>
#include <vector>

// Live text from a whisper.cpp model by local agreement over a growing window: every step the audio
// since the window's start is decoded, and what two consecutive hypotheses agree on is committed. The
// window is trimmed at a committed sentence end, and never grows past `maxWindowSeconds`.
class WhisperCppLiveRecognizer : public LiveRecognizer {
public:
    struct Options {
        WhisperCppDecodeOptions decode;
        int threads = 4;
        double stepSeconds = 1;
    };
    static constexpr double maxWindowSeconds = 30;
    // whisper.cpp gives nothing for less than a second of audio.
    static constexpr double minWindowSeconds = 1;

    // Loads the model file; fails with a readable reason when it cannot.
    static Result<std::unique_ptr<LiveRecognizer>> create(const QString& modelPath, Options options);

    Result<LiveUpdate> accept(std::span<const float> samples) override;
    Result<LiveUpdate> finish() override;
    // Commits the last hypothesis without decoding again: the reader is behind.
    Result<LiveUpdate> breakOff() override;
    void skip(double seconds) override;

    // How much audio the next decode would see, in seconds.
    double windowSeconds() const { return double(m_window.size()) / sampleRate; }
    // Tokens run together into words: a token that does not start with a space belongs to the word before.
    static std::vector<LiveWord> wordsOf(const WhisperCppResult& result, double offset, double windowEnd);
    // The encoder frames a window of this length needs, with a second to spare.
    static int audioContextFor(double seconds);

private:
    WhisperCppLiveRecognizer(std::unique_ptr<WhisperCppBridge> bridge, Options options);
    Result<std::vector<LiveWord>> decode();
    void trimTo(double seconds);

    std::unique_ptr<WhisperCppBridge> m_bridge;
    Options m_options;
    LocalAgreement m_agreement;
    std::vector<float> m_window;
    // Where the window starts in the recording, and how much of it came since the last decode.
    double m_windowStart = 0;
    std::size_t m_fresh = 0;
};
