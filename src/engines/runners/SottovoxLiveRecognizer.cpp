/*
 * Turns a growing audio window into timed words with a Sottovox model. create() loads the engine
 * and the constructor adapts the options once; after that each decodeWindow() call transcribes the
 * whole window it is given and moves the word times from the window's start to the stream's.
 * Failures come back as errors with code 1 for loading and 2 for decoding.
 */
#include "engines/runners/SottovoxLiveRecognizer.h"

#include <algorithm>

namespace {

AppError liveError(int code, const QString& message)
{
    return AppError{QStringLiteral("SottovoxLiveRecognizer"), code, message, {}};
}

} // namespace

Result<std::unique_ptr<LiveRecognizer>> SottovoxLiveRecognizer::create(const sottovox::SottovoxConfig& config,
                                                                       sottovox::DecodingOptions options)
{
    sottovox::SottovoxConfig loading = config;
    // Loading is forced and downloading ruled out whatever the caller's configuration says, so
    // starting live text does not wait on a model download.
    loading.download = false;
    loading.load = true;
    auto engine = sottovox::Sottovox::create(loading);
    if (!engine)
        return liveError(1, QStringLiteral("The model %1 cannot be loaded: %2")
                                .arg(QString::fromStdString(config.modelFolder.value_or(config.model.value_or(std::string()))),
                                     QString::fromStdString(engine.error().message())));
    return std::unique_ptr<LiveRecognizer>(new SottovoxLiveRecognizer(engine.value(), std::move(options)));
}

SottovoxLiveRecognizer::SottovoxLiveRecognizer(std::shared_ptr<sottovox::Sottovox> engine, sottovox::DecodingOptions options)
    : GrowingWindowRecognizer(stepSeconds), m_engine(std::move(engine)), m_options(liveOptions(std::move(options)))
{
}

sottovox::DecodingOptions SottovoxLiveRecognizer::liveOptions(sottovox::DecodingOptions options)
{
    options.temperatureFallbackCount = 0;
    options.wordTimestamps = true;
    // Chunking and clip ranges chosen for a file are dropped, since each window is decoded as one
    // piece from its own start.
    options.chunkingStrategy.reset();
    options.clipTimestamps.clear();
    return options;
}

std::vector<LiveWord> SottovoxLiveRecognizer::wordsOf(const std::vector<sottovox::TranscriptionSegment>& segments,
                                                      double offset, double windowEnd)
{
    std::vector<LiveWord> words;
    for (const sottovox::TranscriptionSegment& segment : segments) {
        for (const sottovox::WordTiming& timing : segment.words.value_or(std::vector<sottovox::WordTiming>{})) {
            // Times are held inside the window: with offset 12 and windowEnd 20, a word at 7.5 to
            // 8.6 becomes 19.5 to 20. Capping start first also keeps it from passing windowEnd,
            // which std::clamp needs of its bounds.
            const double start = std::min(offset + timing.start, windowEnd);
            appendLivePiece(words, QString::fromStdString(timing.word), start, std::clamp(offset + timing.end, start, windowEnd));
        }
    }
    return words;
}

Result<std::vector<LiveWord>> SottovoxLiveRecognizer::decodeWindow(const std::vector<float>& window, double windowStart)
{
    auto result = m_engine->transcribeSampleArrayToResult(window, m_options);
    if (!result)
        return liveError(2, QStringLiteral("The Sottovox model failed: %1").arg(QString::fromStdString(result.error().message())));
    // The window's end follows from its sample count, so the samples must be at sampleRate.
    return wordsOf(result.value()->segments(), windowStart, windowStart + double(window.size()) / sampleRate);
}
