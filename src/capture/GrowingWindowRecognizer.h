#pragma once

#include "capture/LiveRecognizer.h"
#include "capture/LocalAgreement.h"

#include <vector>

// Live text from a Whisper model by local agreement over a growing window: every step the audio since the
// window's start is decoded, and what two consecutive hypotheses agree on is committed. The window is
// trimmed at a committed sentence end, and never grows past `maxWindowSeconds`. Engines supply decodeWindow().
class GrowingWindowRecognizer : public LiveRecognizer {
public:
    static constexpr double maxWindowSeconds = 30;
    // Whisper gives nothing for less than a second of audio.
    static constexpr double minWindowSeconds = 1;

    explicit GrowingWindowRecognizer(double stepSeconds) : m_stepSeconds(stepSeconds) {}

    Result<LiveUpdate> accept(std::span<const float> samples) override;
    Result<LiveUpdate> finish() override;
    // Commits the last hypothesis without decoding again: the reader is behind.
    Result<LiveUpdate> breakOff() override;
    void skip(double seconds) override;

    // How much audio the next decode would see, in seconds.
    double windowSeconds() const { return double(m_window.size()) / sampleRate; }

protected:
    // The words heard in `window`, which starts `windowStart` seconds into the recording; times in recording seconds.
    virtual Result<std::vector<LiveWord>> decodeWindow(const std::vector<float>& window, double windowStart) = 0;

private:
    Result<std::vector<LiveWord>> decode();
    void trimTo(double seconds);
    void clear(double gapSeconds);

    double m_stepSeconds;
    LocalAgreement m_agreement;
    std::vector<float> m_window;
    // Where the window starts in the recording, and how much of it came since the last decode.
    double m_windowStart = 0;
    std::size_t m_fresh = 0;
};
