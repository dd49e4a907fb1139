#pragma once

#include "capture/GrowingWindowRecognizer.h"
#include "engines/whispercpp/WhisperCppBridge.h"
#include "engines/whispercpp/WhisperCppDecodeOptions.h"

#include <memory>
#include <vector>

// Live text from a whisper.cpp model by local agreement over a growing window, each decode with an audio
// context no longer than the window needs.
class WhisperCppLiveRecognizer : public GrowingWindowRecognizer {
public:
    struct Options {
        WhisperCppDecodeOptions decode;
        int threads = 4;
        double stepSeconds = 1;
    };

    // Loads the model file; fails with a readable reason when it cannot.
    static Result<std::unique_ptr<LiveRecognizer>> create(const QString& modelPath, Options options);

    // Tokens run together into words: a token that does not start with a space belongs to the word before.
    static std::vector<LiveWord> wordsOf(const WhisperCppResult& result, double offset, double windowEnd);
    // The encoder frames a window of this length needs, with a second to spare.
    static int audioContextFor(double seconds);

protected:
    Result<std::vector<LiveWord>> decodeWindow(const std::vector<float>& window, double windowStart) override;

private:
    WhisperCppLiveRecognizer(std::unique_ptr<WhisperCppBridge> bridge, Options options);

    std::unique_ptr<WhisperCppBridge> m_bridge;
    Options m_options;
};
