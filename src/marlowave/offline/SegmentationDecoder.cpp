/*
 * Converts the model's batched class scores into per-chunk arrays. decodeBatch picks the score
 * array, cuts it into windows and sends each frame through decodeFrame; deliver then shows the
 * finished chunk to the handler and moves its arrays into m_output. Both steps also feed counters
 * that outlive the batch, and logSummary reads these together with m_output. Since takeOutput
 * moves m_output out, logSummary has to run before it.
 */
#include "SegmentationDecoder.h"

#include "VectorMath.h"
#include "marlowave/FormattedNumber.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace marlowave {

namespace {

// Ascending limits that pair by index with Statistics::winningBins, so both need the same length.
// The bins are cumulative: a winning probability of 0.96 counts in the first five.
constexpr std::array<float, 9> winningThresholds{0.5f, 0.7f, 0.8f, 0.9f, 0.95f, 0.98f, 0.99f, 0.995f, 0.999f};

// Class index to the local speakers it stands for.
const std::vector<std::vector<int>>& powerset()
{
    // Entry 0, the empty set, is what the statistics take as non-speech. The constructor indexes
    // the table up to powersetEntries, so the two sizes must agree.
    static const std::vector<std::vector<int>> table{{}, {0}, {1}, {2}, {0, 1}, {0, 2}, {1, 2}, {0, 1, 2}};
    return table;
}

OfflineDiarizationError processingFailed(std::string message)
{
    return {OfflineDiarizationError::Case::processingFailed, std::move(message)};
}

// The two known names are tried in order before any other feature that holds a multiarray, so a
// model with a differently named output can still be decoded.
std::optional<mlrt::MultiArray> chooseOutput(const mlrt::DictionaryFeatureProvider& result)
{
    for (const char* name : {"segments", "log_probs"}) {
        if (auto array = result.multiArray(name))
            return array;
    }
    for (const std::string& name : result.featureNames()) {
        if (auto array = result.multiArray(name))
            return array;
    }
    return std::nullopt;
}

std::string listText(const std::vector<std::string>& names)
{
    std::string text = "[";
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i ? ", \"" : "\"") + names[i] + "\"";
    return text + "]";
}

std::string shapeText(const std::vector<std::int64_t>& shape)
{
    std::string text = "[";
    for (std::size_t i = 0; i < shape.size(); ++i)
        text += (i ? ", " : "") + std::to_string(shape[i]);
    return text + "]";
}

}

// m_handlerWantsChunks tests the member because the parameter has already been moved from, so
// m_handler must stay declared before it.
SegmentationDecoder::SegmentationDecoder(double windowDurationSeconds, int sampleRate, float speechOnsetThreshold,
                                         ChunkHandler handler, AppLogger logger)
    : m_windowDurationSeconds(windowDurationSeconds), m_sampleRate(sampleRate), m_speechOnsetThreshold(speechOnsetThreshold),
      m_handler(std::move(handler)), m_handlerWantsChunks(static_cast<bool>(m_handler)), m_logger(std::move(logger)),
      m_speakerMembership(localSpeakers, std::vector<float>(powersetEntries, 0.0f))
{
    // Builds a matrix of speakers by classes with a one where the class contains the speaker. Row
    // 0 gets ones at classes 1, 4, 5 and 7, so its product with the class probabilities sums
    // everything that involves speaker 0.
    for (int k = 0; k < powersetEntries; ++k) {
        for (int speaker : powerset()[static_cast<std::size_t>(k)])
            m_speakerMembership[static_cast<std::size_t>(speaker)][static_cast<std::size_t>(k)] = 1.0f;
    }
    m_output.numSpeakers = localSpeakers;
}

OfflineStatus SegmentationDecoder::decodeBatch(const mlrt::DictionaryFeatureProvider& result,
                                               const std::vector<std::int64_t>& windowStarts)
{
    const std::optional<mlrt::MultiArray> scores = chooseOutput(result);
    if (!scores)
        return processingFailed("Segmentation model missing expected multiarray output. Available: " +
                                listText(result.featureNames()));
    const std::vector<std::int64_t>& shape = scores->shape();
    if (shape.size() != 2 && shape.size() != 3)
        return processingFailed("Unexpected segmentation output shape " + shapeText(shape));
    // A two-dimensional output is a single window of frames by classes; a third, leading dimension
    // is the batch.
    const std::int64_t batch = shape.size() == 2 ? 1 : shape[0];
    const std::int64_t frames = shape[shape.size() - 2];
    const std::int64_t classes = shape.back();
    // Without classes there is no empty-class probability to read, so nothing can be decoded.
    if (classes <= 0)
        return processingFailed("Segmentation model returned no classes in output shape " + shapeText(shape));
    // Surplus classes do not stop decoding: they take part in the normalisation and stay in
    // logProbs, but decodeFrame leaves them out of the speaker weights and class statistics.
    if (classes > powersetEntries)
        m_logger.error("Segmentation model returned " + std::to_string(classes) + " classes but only " +
                       std::to_string(powersetEntries) + " powerset entries available");
    const double frameDuration = m_windowDurationSeconds / static_cast<double>(frames);
    // Batch rows without a window start are ignored: a batch of 8 with 5 starts gives 5 chunks.
    const std::int64_t chunks = std::min<std::int64_t>(std::max<std::int64_t>(batch, 0),
                                                       static_cast<std::int64_t>(windowStarts.size()));
    std::vector<float> row(static_cast<std::size_t>(classes));
    for (std::int64_t c = 0; c < chunks; ++c) {
        SegmentationChunk chunk;
        chunk.chunkIndex = m_chunkCounter;
        chunk.chunkOffsetSeconds = static_cast<double>(windowStarts[static_cast<std::size_t>(c)]) / m_sampleRate;
        chunk.frameDuration = frameDuration;
        chunk.logProbs.resize(static_cast<std::size_t>(frames));
        chunk.speakerWeights.resize(static_cast<std::size_t>(frames));
        for (std::int64_t f = 0; f < frames; ++f) {
            // The scores are read by flat row-major index. With 10 frames and 7 classes, chunk 1,
            // frame 2, class 3 is (1 * 10 + 2) * 7 + 3 = 87.
            for (std::int64_t k = 0; k < classes; ++k)
                row[static_cast<std::size_t>(k)] = static_cast<float>(scores->value((c * frames + f) * classes + k));
            decodeFrame(row.data(), classes, chunk.logProbs[static_cast<std::size_t>(f)],
                        chunk.speakerWeights[static_cast<std::size_t>(f)]);
        }
        // The offset must be recorded before deliver takes the chunk, and keeps chunkOffsets in
        // step with the arrays deliver appends.
        m_output.chunkOffsets.push_back(chunk.chunkOffsetSeconds);
        m_output.frameDuration = frameDuration;
        m_output.numFrames = static_cast<int>(frames);
        m_lastFrames = frames;
        deliver(std::move(chunk));
    }
    return std::nullopt;
}

// Normalises one frame's scores with a log-softmax, then derives the speaker weights from the
// resulting class probabilities and updates the statistics.
void SegmentationDecoder::decodeFrame(const float* scores, std::int64_t classes, std::vector<float>& logProbs,
                                      std::vector<float>& weights)
{
    const std::vector<float> row(scores, scores + classes);
    float best = -std::numeric_limits<float>::max();
    std::size_t bestClass = 0;
    for (std::size_t k = 0; k < row.size(); ++k) {
        // The strict comparison gives ties to the lowest class. NaN never wins, so a row of only
        // NaN keeps class 0.
        if (row[k] > best) {
            best = row[k];
            bestClass = k;
        }
    }
    const float lse = logSumExp(row);
    logProbs.resize(row.size());
    // Sized to the table rather than the model, because matrixVectorProduct needs the length of
    // the membership rows. With 7 classes, entry 7 simply stays zero.
    std::vector<float> probabilities(powersetEntries, 0.0f);
    for (std::size_t k = 0; k < row.size(); ++k) {
        logProbs[k] = row[k] - lse;
        const float p = std::exp(logProbs[k]);
        if (k < powersetEntries) {
            probabilities[k] = p;
            m_statistics.classProbabilitySums[k] += p;
        }
    }
    if (bestClass < powersetEntries)
        m_statistics.classHistogram[bestClass] += 1;
    // The clamp keeps the lookups below inside the table when the best class lies beyond it; the
    // histogram skips such a frame.
    const std::size_t winner = std::min<std::size_t>(bestClass, powersetEntries - 1);
    const float winning = probabilities[winner];
    const float empty = probabilities[0];
    if (!powerset()[winner].empty()) {
        m_statistics.speechFramesByWinner += 1;
        for (std::size_t t = 0; t < winningThresholds.size(); ++t)
            m_statistics.winningBins[t] += winning >= winningThresholds[t] ? 1 : 0;
        m_statistics.winningProbabilitySum += winning;
        m_statistics.emptyProbabilitySum += empty;
        m_statistics.winningMinimum = std::min(m_statistics.winningMinimum, winning);
        m_statistics.winningMaximum = std::max(m_statistics.winningMaximum, winning);
    }
    // Each weight is the summed probability of the classes containing that speaker. With 0.6 for
    // {0}, 0.3 for {0, 1} and 0.1 for empty, the weights are 0.9, 0.3 and 0. The clamp below
    // absorbs rounding past 1.
    weights = matrixVectorProduct(m_speakerMembership, probabilities);
    for (float& weight : weights)
        weight = weight <= 0 ? 0.0f : std::min(weight, 1.0f);
    // The mask goes by the empty class alone, not by the winner. With empty at 0.4, {0} at 0.35
    // and {1} at 0.25, the empty class wins, yet speech is 0.6 and passes a threshold of 0.5.
    const float speech = std::clamp(1.0f - empty, 0.0f, 1.0f);
    m_statistics.maskSpeechFrames += speech >= m_speechOnsetThreshold ? 1 : 0;
}

void SegmentationDecoder::deliver(SegmentationChunk chunk)
{
    if (m_chunkCounter == 0) {
        std::array<int, localSpeakers> counts{};
        for (const auto& frame : chunk.speakerWeights) {
            for (std::size_t s = 0; s < counts.size(); ++s)
                counts[s] += frame[s] >= m_speechOnsetThreshold ? 1 : 0;
        }
        m_logger.debug("Chunk 0 speaker frame counts: [" + std::to_string(counts[0]) + ", " + std::to_string(counts[1]) +
                       ", " + std::to_string(counts[2]) + "]");
    }
    // A true result ends the hand-over for good, while later chunks are still collected in
    // m_output. The handler must run before the moves below empty the chunk.
    if (m_handlerWantsChunks && m_handler(chunk))
        m_handlerWantsChunks = false;
    m_output.logProbs.push_back(std::move(chunk.logProbs));
    m_output.speakerWeights.push_back(std::move(chunk.speakerWeights));
    m_chunkCounter += 1;
}

void SegmentationDecoder::logSummary() const
{
    const Statistics& s = m_statistics;
    int total = 0;
    for (int count : s.classHistogram)
        total += count;
    if (total >= 1) {
        const int speech = total - s.classHistogram[0];
        m_logger.debug("Segmentation histogram: speechFrames=" + std::to_string(speech) + " totalFrames=" +
                       std::to_string(total) + " speechRatio=" + formattedNumber("%.3f", double(speech) / total) +
                       " avgNonSpeechProb=" + formattedNumber("%.3f", s.classProbabilitySums[0] / float(total)));
    }
    // Uses the last chunk's frame count for all chunks, so the ratio relies on windows of equal
    // frame count.
    const std::int64_t maskFrames = static_cast<std::int64_t>(m_output.speakerWeights.size()) * m_lastFrames;
    if (maskFrames >= 1)
        m_logger.debug("Segmentation mask speech frames = " + std::to_string(s.maskSpeechFrames) + " / " +
                       std::to_string(maskFrames) + " (ratio=" +
                       formattedNumber("%.3f", double(s.maskSpeechFrames) / double(maskFrames)) + ", speechSeconds\u2248" +
                       formattedNumber("%.1f", m_output.frameDuration * s.maskSpeechFrames) + "s)");
    // Leaving here without speech winners keeps the averages below from dividing by zero.
    const int winners = s.speechFramesByWinner;
    if (winners < 1)
        return;
    m_logger.debug("Winning speaker probability stats: count=" + std::to_string(winners) + ", avg=" +
                   formattedNumber("%.3f", s.winningProbabilitySum / winners) + ", min=" +
                   formattedNumber("%.3f", s.winningMinimum) + ", max=" + formattedNumber("%.3f", s.winningMaximum));
    std::string distribution = "Winning probability distribution ";
    for (std::size_t t = 0; t < winningThresholds.size(); ++t)
        distribution += (t ? ", \u2265" : "\u2265") + formattedNumber("%.3f", winningThresholds[t]) + ":" +
                        std::to_string(s.winningBins[t]);
    m_logger.debug(distribution);
    m_logger.debug("Empty-class probability on speech frames: avg=" + formattedNumber("%.3f", s.emptyProbabilitySum / winners));
}

SegmentationOutput SegmentationDecoder::takeOutput()
{
    // Counted before the move empties the arrays. m_chunkCounter is separate, so chunkCount()
    // keeps its value afterwards.
    m_output.numChunks = static_cast<int>(m_output.speakerWeights.size());
    return std::move(m_output);
}

}
