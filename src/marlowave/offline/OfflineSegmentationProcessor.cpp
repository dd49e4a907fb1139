#include "OfflineSegmentationProcessor.h"

#include "ArrayRows.h"
#include "OfflineEmbeddingExtractor.h"
#include "PredictionShare.h"
#include "SegmentationWindow.h"
#include "TaskThreads.h"
#include "marlowave/FormattedNumber.h"
#include "marlowave/ZeroCopyDiarizerFeatureProvider.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <memory>

namespace marlowave {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}

OfflineSegmentationProcessor::OfflineSegmentationProcessor()
    : m_logger("OfflineSegmentation"), m_memoryOptimizer(std::make_shared<ANEMemoryOptimizer>())
{
}

OfflineResult<SegmentationOutput> OfflineSegmentationProcessor::process(const StreamingAudioSampleSource& audioSource,
                                                                        const mlrt::Model& segmentationModel,
                                                                        const OfflineDiarizerConfig& config,
                                                                        SegmentationDecoder::ChunkHandler chunkHandler,
                                                                        std::stop_token stop) const
{
    const std::int64_t totalSamples = audioSource.sampleCount();
    if (totalSamples <= 0)
        return OfflineDiarizationError{OfflineDiarizationError::Case::noSpeechDetected, {}};
    const auto& settings = config.segmentation;
    const std::int64_t windowSamples = settings.windowSamples();
    const std::int64_t stepSamples = settings.stepSamples();
    m_logger.debug("Offline segmentation: chunkSize=" + std::to_string(windowSamples) + ", stepSize=" +
                   std::to_string(stepSamples) + ", totalSamples=" + std::to_string(totalSamples));
    SegmentationDecoder decoder(settings.windowDurationSeconds, settings.sampleRate, settings.speechOnsetThreshold,
                                std::move(chunkHandler), m_logger);
    SegmentationWindow window(windowSamples, stepSamples);
    if (OfflineStatus warm = warmUp(windowSamples, segmentationModel))
        m_logger.debug("Segmentation warmup skipped due to error: " + warm->description());
    if (stop.stop_requested())
        return OfflineFailure::cancelled();
    double prepareSeconds = 0;
    std::atomic<double> predictSeconds = 0;
    std::int64_t windows = 0;
    // Batches finish out of order but are decoded in order, so the chunks reach the embeddings in order.
    struct Batch {
        std::vector<std::int64_t> starts;
        std::future<mlrt::Result<mlrt::DictionaryFeatureProvider>> predicted;
    };
    std::deque<Batch> inFlight;
    const auto decodeFinished = [&](std::size_t keep) -> OfflineStatus {
        while (inFlight.size() > keep ||
               (!inFlight.empty() && inFlight.front().predicted.wait_for(std::chrono::seconds(0)) == std::future_status::ready)) {
            auto predicted = inFlight.front().predicted.get();
            if (!predicted)
                return OfflineFailure(predicted.error());
            if (OfflineStatus failed = decoder.decodeBatch(predicted.value(), inFlight.front().starts))
                return failed;
            inFlight.pop_front();
            if (stop.stop_requested())
                return OfflineFailure::cancelled();
        }
        return std::nullopt;
    };
    const PredictionShare share = PredictionShare::of(segmentationModel, config.threadsPerPrediction);
    // Declared after the batches so that it is destroyed first: no prediction outlives the loop.
    TaskThreads workers(share.concurrent > 1 ? share.concurrent : 0);
    for (std::int64_t next = 0; next < totalSamples || windows == 0;) {
        std::vector<std::int64_t> starts;
        for (; next < totalSamples && starts.size() < maxWindowsPerBatch; next += stepSamples)
            starts.push_back(next);
        if (starts.empty())
            return OfflineDiarizationError{OfflineDiarizationError::Case::processingFailed,
                                           "Segmentation produced no analysis windows"};
        const auto n = static_cast<std::int64_t>(starts.size());
        auto input = m_memoryOptimizer->createAlignedArray({n, 1, windowSamples}, mlrt::ElementType::float32);
        if (!input)
            return input.error();
        const Clock::time_point start = Clock::now();
        for (std::int64_t i = 0; i < n; ++i) {
            window.fill(audioSource, starts[static_cast<std::size_t>(i)]);
            writeRowMajor(input.value(), i * windowSamples, window.samples().data(), windowSamples);
        }
        prepareSeconds += secondsSince(start);
        windows += n;
        if (stop.stop_requested())
            return OfflineFailure::cancelled();
        auto task = std::make_shared<std::packaged_task<mlrt::Result<mlrt::DictionaryFeatureProvider>()>>(
            [&segmentationModel, &predictSeconds, options = share.options, input = input.value()] {
                const Clock::time_point start = Clock::now();
                auto predicted = segmentationModel.predict(ZeroCopyDiarizerFeatureProvider({{"audio", mlrt::FeatureValue(input)}}), options);
                predictSeconds += secondsSince(start);
                return predicted;
            });
        inFlight.push_back({std::move(starts), task->get_future()});
        workers.submit([task] { (*task)(); });
        if (OfflineStatus failed = decodeFinished(static_cast<std::size_t>(2 * share.concurrent - 1)))
            return *failed;
    }
    if (OfflineStatus failed = decodeFinished(0))
        return *failed;
    decoder.logSummary();
    const double prepareMs = prepareSeconds * 1000, predictMs = predictSeconds.load() * 1000;
    const std::string line = "Segmentation timings: windows=" + std::to_string(windows) + " prepareTotal=" +
                             formattedNumber("%.2f", prepareMs) + "ms (perWindow=" +
                             formattedNumber("%.4f", prepareMs / double(windows)) + "ms) predictionTotal=" +
                             formattedNumber("%.2f", predictMs) + "ms (perWindow=" +
                             formattedNumber("%.4f", predictMs / double(windows)) + "ms)";
    m_logger.debug(line);
    OfflineEmbeddingExtractor::writeProfilingLine(line);
    return decoder.takeOutput();
}

OfflineStatus OfflineSegmentationProcessor::warmUp(std::int64_t windowSamples, const mlrt::Model& segmentationModel) const
{
    auto input = m_memoryOptimizer->getPooledBuffer("offline_segmentation_warmup_" + std::to_string(windowSamples),
                                                    {1, 1, windowSamples}, mlrt::ElementType::float32);
    if (!input)
        return OfflineFailure(input.error());
    input->fill(0.0);
    auto predicted = segmentationModel.predict(ZeroCopyDiarizerFeatureProvider({{"audio", mlrt::FeatureValue(input.value())}}));
    if (!predicted)
        return OfflineFailure(predicted.error());
    return std::nullopt;
}

}
