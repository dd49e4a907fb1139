#pragma once

#include "KokoroChunker.h"
#include "KokoroSynthesisRecords.h"
#include "KokoroVocabulary.h"
#include "TtsPhoneticOverride.h"
#include "marlowave/AppLogger.h"
#include "marlowave/Result.h"

#include <mlrt/Model.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace marlowave {

// The synthesiser's static operations: readiness, chunk planning, voices, inference and the pipeline
// that joins it all. Per-request state lives in arguments and in the two contexts of KokoroContext.
class KokoroSynthesizer {
public:
    using ChunkEntry = KokoroChunkEntry;
    using ChunkInfo = KokoroChunkInfo;
    using SynthesisResult = KokoroSynthesisResult;
    using TokenCapacities = KokoroTokenCapacities;
    using Vocabulary = KokoroVocabulary::Map;

    struct VoiceEmbeddingData {
        std::string voiceID;
        std::vector<float> vector;
        float l2Norm = 0.0f;
    };
    struct ChunkAudio {
        std::vector<float> samples;
        double predictionTime = 0.0;
    };

    static const AppLogger& logger();
    static inline const std::string modelCacheMessage =
        "KokoroSynthesizer requires a model cache context. Use TtSManager or withModelCache(_:operation:).";
    static inline const std::string lexiconAssetsMessage =
        "KokoroSynthesizer requires lexicon assets context. Use TtSManager or withLexiconAssets(_:operation:).";

    // Input clean-up and lexicon readiness.
    static Result<std::string> cleanInputText(const std::string& text);
    static std::string removeBracketCharacters(const std::string& text);
    static Status prepareLexiconAssets();
    static Status prepareLexicon();
    static Status ensureG2PAvailability(const std::string& text);

    // Chunk planning.
    static std::vector<std::int32_t> encodePhonemes(const std::vector<std::string>& phonemes, const Vocabulary& vocabulary);
    // One phoneme list with the shared vocabulary, loaded first when needed.
    static Result<std::vector<std::int32_t>> tokenizePhonemes(const std::vector<std::string>& phonemes);
    static Result<TtsVariant> selectVariant(int tokenCount, std::optional<TtsVariant> preference, int shortCapacity,
                                            int longCapacity);
    static Result<std::vector<ChunkEntry>> buildChunkEntries(const std::vector<TextChunk>& chunks, const Vocabulary& vocabulary,
                                                             std::optional<TtsVariant> preference,
                                                             const TokenCapacities& capacities);

    // Models through the model-cache context.
    static Status prepareModels(std::optional<TtsVariant> preference);
    static Result<mlrt::Model> model(TtsVariant variant);
    static Result<TokenCapacities> tokenCapacities(std::optional<TtsVariant> preference);

    // Voices.
    static std::vector<std::string> voiceFileCandidates(const std::string& voice, const std::string& workingDirectory,
                                                        const std::string& voicesFolder);
    static Result<VoiceEmbeddingData> voiceEmbedding(const std::string& voice, int phonemeCount, int expectedLength);
    static Result<std::map<int, VoiceEmbeddingData>> voiceEmbeddings(const std::string& voice,
                                                                     const std::vector<ChunkEntry>& entries,
                                                                     int expectedLength);
    static bool hasParsedVoice(const std::string& voice);
    // The voice vector as a [1, width] model input, width being the context's reference dimension.
    static Result<mlrt::MultiArray> referenceStyleArray(const std::string& voice, int phonemeCount);

    // Inference and the pipeline.
    static Result<ChunkAudio> synthesizeChunk(const TextChunk& chunk, const std::vector<std::int32_t>& inputIds,
                                              TtsVariant variant, int targetTokens, const std::vector<float>& embedding);
    static Result<SynthesisResult> synthesizeResult(const std::string& text, const std::string& voice, float voiceSpeed,
                                                    std::optional<TtsVariant> variantPreference,
                                                    const std::vector<TtsPhoneticOverride>& phoneticOverrides);
    // The WAV data alone, with the time the whole synthesis took logged.
    static Result<std::vector<std::uint8_t>> synthesize(const std::string& text, const std::string& voice, float voiceSpeed,
                                                        std::optional<TtsVariant> variantPreference,
                                                        const std::vector<TtsPhoneticOverride>& phoneticOverrides);
    // The same synthesis with its audio written to `outputPath` as it is made, so memory does not grow
    // with the text; the bytes are those of synthesizeResult's WAV.
    static Result<std::vector<KokoroWrittenChunk>> synthesizeToFile(const std::string& text, const std::string& voice,
                                                                    float voiceSpeed, std::optional<TtsVariant> variantPreference,
                                                                    const std::vector<TtsPhoneticOverride>& phoneticOverrides,
                                                                    const std::string& outputPath);
    // Chunks inferred at once: as many predictions as the cores hold, at least one, at most the chunks.
    static int chunksInFlight(int predictionThreads, int chunkCount);
    static constexpr int crossfadeSamples = 192;
    // Joins chunk audio in order: silence after a chunk with a pause, else a crossfade of up to 192 samples.
    static std::vector<float> joinChunks(const std::vector<std::vector<float>>& chunks, const std::vector<int>& pauses);
    static std::vector<float> adjustSpeed(const std::vector<float>& samples, float speed);
};

}
