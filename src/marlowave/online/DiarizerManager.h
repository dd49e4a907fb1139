#pragma once

#include "AudioValidation.h"
#include "DiarizationResult.h"
#include "DiarizerConfig.h"
#include "DiarizerModels.h"
#include "EmbeddingExtractor.h"
#include "SegmentationProcessor.h"

#include "marlowave/AppLogger.h"
#include "marlowave/Result.h"
#include "marlowave/speakers/SpeakerManager.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace marlowave {

// The online diariser: cuts 16 kHz audio into chunks, finds up to three local speakers per chunk with
// the segmentation model, embeds each with the embedding model and matches the prints against its
// speaker database, so local speakers of different chunks share ids. Chunks are segmented and embedded
// side by side with the models' threads shared among them, one thread each once there are as many chunks
// as threads (fewer chunks go one after another on all threads while the cores are free); speakers are
// assigned chunk by chunk in order on the calling thread. One call at a time; the speaker database lives
// as long as the diariser.
class DiarizerManager {
public:
    static constexpr std::int64_t modelInputSamples = 160000;
    static constexpr double frameSeconds = 0.016875; // 270 samples at 16 kHz
    static constexpr int sampleRate = 16000;

    explicit DiarizerManager(DiarizerConfig config = DiarizerConfig::defaultConfig());

    bool isAvailable() const { return m_models.has_value(); }
    void initialize(DiarizerModels models);
    void cleanup();

    // Fails when not initialised, for a rate other than 16 kHz or settings that give no usable chunk,
    // and with any model failure; nothing of a failed run is returned.
    Result<DiarizationResult> diarize(std::span<const float> samples, int sampleRate);

    bool isValidEmbedding(std::span<const float> embedding) const { return AudioValidation::isValidEmbedding(embedding); }
    AudioValidationResult checkAudio(std::span<const float> samples) const { return AudioValidation::checkAudio(samples); }
    // Known speakers keep ids already present; permanent speakers are protected.
    void initializeKnownSpeakers(const std::vector<SpeakerManager::SpeakerPointer>& speakers);

    const DiarizerConfig& config() const { return m_config; }
    SpeakerManager& speakerManager() { return m_speakerManager; }

    // The speaker turns of one chunk's local speakers, sorted by start and ending within the chunk's
    // seconds of audio; a speaker needs an id, an embedding and runs of at least minSpeechDuration.
    std::vector<TimedSpeakerSegment> segmentsFromFrames(const std::vector<FrameActivity>& frames,
                                                        const std::vector<std::vector<float>>& embeddings,
                                                        const std::vector<std::string>& speakerIds,
                                                        const std::vector<float>& activities, double chunkOffset,
                                                        double chunkSeconds) const;

private:
    // What the two networks make of one chunk: it depends on the chunk's audio alone.
    struct ChunkPrediction {
        double chunkOffset = 0;
        double chunkSeconds = 0; // of audio, before the padding
        std::vector<FrameActivity> frames; // those starting inside the audio
        std::vector<std::vector<float>> embeddings;
        double segmentationSeconds = 0;
        double embeddingSeconds = 0;
    };
    struct StageSeconds {
        double segmentation = 0;
        double embedding = 0;
        double clustering = 0;
    };
    struct Chunking {
        std::int64_t size = 0;
        std::int64_t step = 0;

        // A chunk starts every step while samples are left.
        std::int64_t countOf(std::int64_t samples) const { return samples > 0 ? (samples - 1) / step + 1 : 0; }
    };

    Result<Chunking> chunking(int sampleRate) const;
    Result<ChunkPrediction> predictChunk(std::span<const float> chunk, double chunkOffset,
                                         const mlrt::PredictionOptions& options) const;
    // Assigns the chunk's speakers in the database, so chunks must come in order.
    std::vector<TimedSpeakerSegment> assignChunk(const ChunkPrediction& prediction, StageSeconds& seconds);
    std::vector<std::string> assignSpeakers(const ChunkPrediction& prediction, const std::vector<float>& activities);
    DiarizationResult debugResult(std::vector<TimedSpeakerSegment> segments, const StageSeconds& seconds,
                                  double postProcessingSeconds) const;

    AppLogger m_logger{"Diarizer"};
    DiarizerConfig m_config;
    std::optional<DiarizerModels> m_models;
    SegmentationProcessor m_segmentationProcessor;
    std::optional<EmbeddingExtractor> m_embeddingExtractor;
    SpeakerManager m_speakerManager;
};

}
