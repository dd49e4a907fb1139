/*
 * Runs the segmentation model over a recording in batches of windows and collects the decoded
 * output. process warms the model up, copies windows into one input array per batch and submits
 * the predictions to OrderedTasks, which may run several side by side. Each result goes through
 * take, which feeds the decoder and reports errors or a stop request. The batches must be finished
 * before the summary is logged and the output is taken from the decoder.
 */
#include "OfflineSegmentationProcessor.h"

#include "ArrayRows.h"
#include "OfflineEmbeddingExtractor.h"
#include "SegmentationWindow.h"
#include "marlowave/FormattedNumber.h"
#include "marlowave/ZeroCopyDiarizerFeatureProvider.h"
#include "marlowave/tasks/OrderedTasks.h"
#include "marlowave/tasks/PredictionShare.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace marlowave {

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock is not moved by changes to the system time, so a duration cannot come out
// negative.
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
    // A failed warm-up is only logged; the run continues with the real predictions.
    if (OfflineStatus warm = warmUp(windowSamples, segmentationModel))
        m_logger.debug("Segmentation warmup skipped due to error: " + warm->description());
    if (stop.stop_requested())
        return OfflineFailure::cancelled();
    double prepareSeconds = 0;
    // Atomic because predictions running side by side add to it. It sums their separate durations,
    // so it can exceed the elapsed time.
    std::atomic<double> predictSeconds = 0;
    std::int64_t windows = 0;
    struct Predicted {
        std::vector<std::int64_t> starts;
        mlrt::Result<mlrt::DictionaryFeatureProvider> output;
    };
    // Decodes one batch. A failed prediction is reported before the decoder sees it, and a stop
    // request is checked after decoding, so a long run can end between batches.
    const auto take = [&](Predicted predicted) -> OfflineStatus {
        if (!predicted.output)
            return OfflineFailure(predicted.output.error());
        if (OfflineStatus failed = decoder.decodeBatch(predicted.output.value(), predicted.starts))
            return failed;
        return stop.stop_requested() ? OfflineStatus(OfflineFailure::cancelled()) : std::nullopt;
    };
    const PredictionShare share = PredictionShare::of(segmentationModel, config.threadsPerPrediction);
    // Batches are decoded in order, so the chunks reach the embeddings in order.
    OrderedTasks<Predicted> batches(share.concurrent);
    // A window starts at every step that still lies inside the recording, so the last ones may
    // reach past its end. With 130 samples and a step of 30, the starts are 0, 30, 60, 90 in one
    // batch and 120 in the next.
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
            // One window object is refilled each time, so its samples are copied out at once. Row
            // i begins at element i * windowSamples: with 1000-sample windows, row 3 begins at
            // 3000.
            writeRowMajor(input.value(), i * windowSamples, window.samples().data(), windowSamples);
        }
        prepareSeconds += secondsSince(start);
        windows += n;
        if (stop.stop_requested())
            return OfflineFailure::cancelled();
        // The task can outlive this turn of the loop, so it owns its input and starts. The model
        // and the time counter are held by reference and must outlast all batches.
        const auto predict = [&segmentationModel, &predictSeconds, options = share.options, input = input.value(),
                              starts = std::move(starts)] {
            const Clock::time_point predictStart = Clock::now();
            auto output = segmentationModel.predict(ZeroCopyDiarizerFeatureProvider({{"audio", mlrt::FeatureValue(input)}}), options);
            predictSeconds += secondsSince(predictStart);
            // The starts travel with the output so the decoder can place each row in the
            // recording.
            return Predicted{starts, std::move(output)};
        };
        if (OfflineStatus failed = batches.submit(predict, take))
            return *failed;
    }
    // Takes the results of batches still pending; without this the last windows would be absent
    // from the output.
    if (OfflineStatus failed = batches.finish(take))
        return *failed;
    decoder.logSummary();
    // At least one window was counted by now, so the per-window figures never divide by zero.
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

// Predicts once on a single silent window and discards the output; only an error is reported. The
// buffer's key includes the window length, so different lengths do not share an entry.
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
