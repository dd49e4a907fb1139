/*
 * Decodes one window of live audio at a time and turns the model's tokens into timed words.
 * decodeWindow() sizes the encoder context from the window's length, runs the bridge, and has
 * wordsOf() shift the times by the window's start.
 */
#include "engines/whispercpp/WhisperCppLiveRecognizer.h"

#include <algorithm>
#include <cmath>

Result<std::unique_ptr<LiveRecognizer>> WhisperCppLiveRecognizer::create(const QString& modelPath, Options options)
{
    std::unique_ptr<WhisperCppBridge> bridge = WhisperCppBridge::initWithModelPath(modelPath, false);
    if (!bridge)
        return AppError{QStringLiteral("WhisperCppLiveRecognizer"), 1,
                        QStringLiteral("The model %1 cannot be loaded.").arg(modelPath), {}};
    return std::unique_ptr<LiveRecognizer>(new WhisperCppLiveRecognizer(std::move(bridge), std::move(options)));
}

WhisperCppLiveRecognizer::WhisperCppLiveRecognizer(std::unique_ptr<WhisperCppBridge> bridge, Options options)
    : GrowingWindowRecognizer(options.stepSeconds), m_bridge(std::move(bridge)), m_options(std::move(options))
{
}

int WhisperCppLiveRecognizer::audioContextFor(double seconds)
{
    // Counts 50 frames a second: a 4 second window gets (4 + 1) * 50 = 250, and from 29 seconds on
    // the result stays at Whisper's full context of 1500.
    return std::min(1500, int(std::ceil((seconds + 1) * 50)));
}

std::vector<LiveWord> WhisperCppLiveRecognizer::wordsOf(const WhisperCppResult& result, double offset,
                                                        double windowEnd)
{
    std::vector<LiveWord> words;
    for (const WhisperCppSegment& segment : result.segments) {
        for (const WhisperCppWord& token : segment.words) {
            // The start is capped first so that clamp's lower bound cannot exceed its upper one.
            // With offset 10 and windowEnd 14, a token from 3.8 to 4.5 becomes 13.8 to 14; one
            // that ends before it starts gets zero length.
            const double start = std::min(offset + token.start, windowEnd);
            appendLivePiece(words, token.word.value_or(QString()), start, std::clamp(offset + token.end, start, windowEnd));
        }
    }
    return words;
}

Result<std::vector<LiveWord>> WhisperCppLiveRecognizer::decodeWindow(const std::vector<float>& window, double windowStart)
{
    const double seconds = double(window.size()) / sampleRate;
    Result<WhisperCppResult> result = m_bridge->decodeWindow(window, m_options.decode, m_options.threads, audioContextFor(seconds));
    if (!result)
        return result.error();
    return wordsOf(result.value(), windowStart, windowStart + seconds);
}
