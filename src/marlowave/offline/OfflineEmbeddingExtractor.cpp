/*
 * Prepares the filter-bank and embedding models for use together and wraps their predictions. The
 * factory reads both model descriptions once and fixes the input shapes, frame count, batch limit
 * and thread share that later calls rely on. Audio then flows through the filter bank into
 * features, and the features go with a weight mask into the embedding model, which returns a flat
 * vector. A finished segmentation is replayed as a channel of chunks, so it takes the same
 * extraction path as a live one.
 */
#include "OfflineEmbeddingExtractor.h"

#include "ArrayRows.h"
#include "ModelShapeRules.h"
#include "marlowave/ArrayAudioSampleSource.h"
#include "marlowave/ZeroCopyDiarizerFeatureProvider.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace marlowave {

namespace {

OfflineDiarizationError processingFailed(std::string message)
{
    return {OfflineDiarizationError::Case::processingFailed, std::move(message)};
}

// Builds a shape of ones with the given last dimension: rank 3 and 160000 give 1, 1, 160000. The
// rank must be at least 1, as rank - 1 is unsigned; the callers pass 2 or more.
std::vector<std::int64_t> defaultShape(std::size_t rank, std::int64_t last)
{
    std::vector<std::int64_t> shape(rank - 1, 1);
    shape.push_back(last);
    return shape;
}

// Joins the dimensions for the log, with a multiplication sign before each one but the first:
// 1×1×160000.
std::string dimensionsText(const std::vector<std::int64_t>& shape)
{
    std::string text;
    for (std::size_t i = 0; i < shape.size(); ++i)
        text += (i ? "\u00d7" : "") + std::to_string(shape[i]);
    return text;
}

}

// Leaves the shapes empty and the counts at 1. The constructor is private, so make can fill them
// in before anyone gets the extractor. The buffer pool is held by shared pointer, which is how
// copies come to share it.
OfflineEmbeddingExtractor::OfflineEmbeddingExtractor(mlrt::Model fbankModel, mlrt::Model embeddingModel,
                                                     PLDATransform pldaTransform, OfflineDiarizerConfig config)
    : m_fbankModel(std::move(fbankModel)), m_embeddingModel(std::move(embeddingModel)),
      m_pldaTransform(std::move(pldaTransform)), m_config(std::move(config)), m_logger("OfflineEmbedding"),
      m_memoryOptimizer(std::make_shared<ANEMemoryOptimizer>())
{
}

// Moves the models in first and then reads their descriptions from the extractor's own members.
// Every feature is checked before the extractor is returned, so the prediction methods can use the
// names and shapes without checking the inputs again.
OfflineResult<OfflineEmbeddingExtractor> OfflineEmbeddingExtractor::make(mlrt::Model fbankModel, mlrt::Model embeddingModel,
                                                                         PLDATransform pldaTransform,
                                                                         OfflineDiarizerConfig config)
{
    OfflineEmbeddingExtractor extractor(std::move(fbankModel), std::move(embeddingModel), std::move(pldaTransform),
                                        std::move(config));
    // Logs a refusal and returns it as the error, so the log and the caller see the same message.
    const auto refuse = [&extractor](const std::string& message) {
        extractor.m_logger.error(message);
        return processingFailed(message);
    };
    const mlrt::ModelDescription& fbank = extractor.m_fbankModel.modelDescription();
    const mlrt::ModelDescription& embedding = extractor.m_embeddingModel.modelDescription();
    const auto audio = fbank.input(fbankInputName);
    if (!audio)
        return refuse("FBANK model is missing `audio` multiarray input; required for offline pipeline");
    const std::int64_t windowSamples = extractor.m_config.segmentation.windowSamples();
    // The audio length is the smaller of the model's length and the configured window, and at
    // least 1. If the model gives 160000 and the window is 80000, it is 80000.
    extractor.m_audioSampleCount =
        std::max<std::int64_t>(1, std::min(ModelShapeRules::lastDimension(audio->shape, windowSamples), windowSamples));
    // The fallback shape has at least three dimensions and more if the model declares more, with
    // the sample count last.
    extractor.m_fbankInputShape = ModelShapeRules::resolved(
        audio->shape, defaultShape(std::max<std::size_t>(3, audio->shape.size()), extractor.m_audioSampleCount));
    if (!fbank.output(fbankOutputName))
        return refuse("FBANK model missing `fbank_features` multiarray output");
    if (!embedding.input(fbankFeatureName))
        return refuse("Embedding model missing `fbank_features` multiarray input");
    const auto weights = embedding.input(weightInputName);
    if (!weights)
        return refuse("Embedding model missing `weights` multiarray input");
    // 589 is passed as the fallback frame count, and the floor of 1 keeps the weight input from
    // having no frames.
    extractor.m_weightFrameCount = std::max<std::int64_t>(1, ModelShapeRules::lastDimension(weights->shape, 589));
    extractor.m_weightInputShape = ModelShapeRules::resolved(
        weights->shape, defaultShape(std::max<std::size_t>(2, weights->shape.size()), extractor.m_weightFrameCount));
    // Keeps the configured batch size within 1 to 32: 0 becomes 1 and 64 becomes 32.
    extractor.m_modelBatchLimit = std::clamp(extractor.m_config.embedding.batchSize, 1, 32);
    // The share is worked out from the embedding model alone, but its options are used for the
    // filter-bank predictions too.
    extractor.m_share = PredictionShare::of(extractor.m_embeddingModel, extractor.m_config.threadsPerPrediction);
    if (!embedding.output(embeddingOutputName))
        return refuse("Embedding model missing `embedding` multiarray output");
    // Comes last because the line reports the shapes, limits and share set above.
    extractor.logConfiguration();
    return extractor;
}

void OfflineEmbeddingExtractor::logConfiguration() const
{
    m_logger.debug("Offline embedding configured with FBANK input " + fbankInputName + "[" +
                   dimensionsText(m_fbankInputShape) + "] \u2192 " + fbankOutputName + "; embedding consumes " +
                   fbankFeatureName + " + " + weightInputName + "[" + dimensionsText(m_weightInputShape) +
                   "] (frames=" + std::to_string(m_weightFrameCount) + "), maxBatch=" +
                   std::to_string(m_modelBatchLimit) + ", output=" + embeddingOutputName + ", " +
                   std::to_string(m_share.concurrent) + " windows side by side");
}

// Runs one prediction per input, in order, so output i belongs to input i. The first failure ends
// the call and drops the features already made; an empty input list gives an empty result.
OfflineResult<std::vector<mlrt::MultiArray>>
OfflineEmbeddingExtractor::computeFbankBatch(const std::vector<mlrt::MultiArray>& inputs) const
{
    std::vector<mlrt::MultiArray> outputs;
    outputs.reserve(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        ZeroCopyDiarizerFeatureProvider provider({{fbankInputName, mlrt::FeatureValue(inputs[i])}});
        auto predicted = m_fbankModel.predict(provider, m_share.options);
        if (!predicted)
            return OfflineFailure(predicted.error());
        // A prediction can succeed and still lack the named output, so this is checked apart from
        // the prediction itself.
        auto features = predicted.value().multiArray(fbankOutputName);
        if (!features)
            return processingFailed("FBANK model missing " + fbankOutputName + " output at batch index " + std::to_string(i));
        outputs.push_back(*features);
    }
    return outputs;
}

// The single-window form goes through the batch method so both share the same error handling. The
// size check guards the front() call below.
OfflineResult<mlrt::MultiArray> OfflineEmbeddingExtractor::computeFbank(const mlrt::MultiArray& input) const
{
    auto outputs = computeFbankBatch({input});
    if (!outputs)
        return outputs.failure();
    if (outputs->size() != 1)
        return processingFailed("FBANK batch produced " + std::to_string(outputs->size()) + " outputs for 1 inputs");
    return outputs->front();
}

OfflineResult<mlrt::MultiArray> OfflineEmbeddingExtractor::makeWeightsArray(const std::vector<float>& values) const
{
    auto array = m_memoryOptimizer->createAlignedArray(m_weightInputShape, mlrt::ElementType::float32);
    if (!array)
        return array.error();
    // The copy is bounded by three lengths: the model's frames, the values given and the room in
    // the array. With 589 frames, 600 values are cut to 589, while 300 values fill the first 300
    // and leave the rest at zero.
    const std::int64_t count = std::min({m_weightFrameCount, static_cast<std::int64_t>(values.size()), array->count()});
    writeRowMajor(array.value(), 0, values.data(), count);
    return array.value();
}

// The features and the mask must belong to the same window, since nothing here ties them together.
OfflineResult<std::vector<float>> OfflineEmbeddingExtractor::computeEmbedding(const mlrt::MultiArray& fbank,
                                                                              const mlrt::MultiArray& weights) const
{
    ZeroCopyDiarizerFeatureProvider provider(
        {{fbankFeatureName, mlrt::FeatureValue(fbank)}, {weightInputName, mlrt::FeatureValue(weights)}});
    auto predicted = m_embeddingModel.predict(provider, m_share.options);
    if (!predicted)
        return OfflineFailure(predicted.error());
    auto embedding = predicted.value().multiArray(embeddingOutputName);
    if (!embedding)
        return processingFailed("Embedding model missing " + embeddingOutputName + " output");
    // Flattens the output whatever its shape, reading element by element and narrowing each to
    // float, so the vector's length is the total element count.
    std::vector<float> values(static_cast<std::size_t>(embedding->count()));
    for (std::int64_t i = 0; i < embedding->count(); ++i)
        values[static_cast<std::size_t>(i)] = static_cast<float>(embedding->value(i));
    return values;
}

// Runs one blank window through the filter bank, the mask builder and the embedding model, using
// the shapes make settled. The embedding is thrown away; the status tells which step failed first.
OfflineStatus OfflineEmbeddingExtractor::warmUp() const
{
    auto input = m_memoryOptimizer->createAlignedArray(m_fbankInputShape, mlrt::ElementType::float32);
    if (!input)
        return OfflineFailure(input.error());
    auto features = computeFbank(input.value());
    if (!features)
        return features.failure();
    // An all-zero mask of full length is enough here, as only the prediction itself matters.
    auto weights = makeWeightsArray(std::vector<float>(static_cast<std::size_t>(m_weightFrameCount), 0.0f));
    if (!weights)
        return weights.failure();
    auto embedding = computeEmbedding(features.value(), weights.value());
    if (!embedding)
        return embedding.failure();
    return std::nullopt;
}

// Copies each usable chunk into a channel, closes it and only then starts the extraction, so
// nothing is produced while chunks are consumed. The source owns the samples and lives until the
// extraction returns.
OfflineResult<std::vector<TimedEmbedding>>
OfflineEmbeddingExtractor::extractEmbeddingsFromSegmentation(std::vector<float> samples,
                                                             const SegmentationOutput& segmentation) const
{
    const ArrayAudioSampleSource source(std::move(samples));
    SegmentationChunkChannel chunks;
    for (int i = 0; i < segmentation.numChunks; ++i) {
        const auto index = static_cast<std::size_t>(i);
        // Chunks without weights have no speaker to embed. The others keep their original index,
        // so if chunk 1 of three is skipped, the channel carries 0 and 2.
        if (index >= segmentation.speakerWeights.size() || segmentation.speakerWeights[index].empty())
            continue;
        SegmentationChunk chunk;
        chunk.chunkIndex = i;
        // A missing offset is derived as if windows followed each other without overlap: chunk 3
        // with 10 s windows starts at 30 s.
        chunk.chunkOffsetSeconds = index < segmentation.chunkOffsets.size()
                                       ? segmentation.chunkOffsets[index]
                                       : i * m_config.segmentation.windowDurationSeconds;
        chunk.frameDuration = segmentation.frameDuration;
        // Log probabilities are optional here; a chunk beyond the end of the list keeps its
        // default ones.
        if (index < segmentation.logProbs.size())
            chunk.logProbs = segmentation.logProbs[index];
        chunk.speakerWeights = segmentation.speakerWeights[index];
        chunks.yield(std::move(chunk));
    }
    chunks.finish();
    return extractEmbeddings(source, chunks);
}

void OfflineEmbeddingExtractor::writeProfilingLine(const std::string& text)
{
    // The line is built whole, newline included, and written in one call, so output from another
    // thread is less likely to split it.
    const std::string line = "[Profiling] " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}
