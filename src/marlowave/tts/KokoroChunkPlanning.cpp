// Token ids, the model variant and the target length of every chunk; models through the context.
#include "KokoroSynthesizer.h"

#include "KokoroContext.h"
#include "KokoroModelCache.h"
#include "TTSError.h"

#include <algorithm>
#include <future>

namespace marlowave {
namespace {

// Turns a null cache pointer into an error, so the callers below can use the pointer once the
// result is good. The cache is not owned here.
Result<KokoroModelCache*> contextCache()
{
    KokoroModelCache* cache = KokoroContext::modelCache();
    if (!cache)
        return TTSError::processingFailed(KokoroSynthesizer::modelCacheMessage);
    return cache;
}

}

// Puts a 0 at both ends and drops phonemes the vocabulary lacks, logging each. Three phonemes with
// one unknown give four ids, and an empty list still gives {0, 0}, so the result is never empty.
std::vector<std::int32_t> KokoroSynthesizer::encodePhonemes(const std::vector<std::string>& phonemes, const Vocabulary& vocabulary)
{
    std::vector<std::int32_t> ids{0};
    for (const std::string& phoneme : phonemes) {
        const auto found = vocabulary.find(phoneme);
        if (found == vocabulary.end()) {
            logger().error("Missing phoneme in vocab: '" + phoneme + "'");
            continue;
        }
        ids.push_back(found->second);
    }
    ids.push_back(0);
    return ids;
}

// Encodes with the shared vocabulary, for callers that hold none of their own.
Result<std::vector<std::int32_t>> KokoroSynthesizer::tokenizePhonemes(const std::vector<std::string>& phonemes)
{
    const Result<Vocabulary> vocabulary = KokoroVocabulary::shared().getVocabulary();
    if (!vocabulary)
        return vocabulary.error();
    return encodePhonemes(phonemes, vocabulary.value());
}

// Picks a model by token count, which buildChunkEntries passes with the two boundary zeros
// included. Without a preference the short model is taken up to the threshold and the long one up
// to its capacity; beyond that it is an error.
Result<TtsVariant> KokoroSynthesizer::selectVariant(int tokenCount, std::optional<TtsVariant> preference, int shortCapacity,
                                                    int longCapacity)
{
    const std::string n = std::to_string(tokenCount);
    if (!preference) {
        if (tokenCount > longCapacity) {
            return TTSError::processingFailed("Chunk token count " + n + " exceeds supported capacities (short="
                                              + std::to_string(shortCapacity) + ", long=" + std::to_string(longCapacity) + ")");
        }
        // The threshold is 71 even when the short model holds more: with a short capacity of 100,
        // 71 tokens stay short and 72 are promoted. A short capacity of 50 lowers the threshold to
        // 50.
        const int threshold = std::min(shortCapacity, 71);
        if (tokenCount <= threshold)
            return TtsVariant::fiveSecond;
        logger().notice("Promoting chunk to Kokoro 15s variant: token count " + n + " exceeds short threshold="
                        + std::to_string(threshold) + " (short capacity=" + std::to_string(shortCapacity)
                        + ", long capacity=" + std::to_string(longCapacity) + ")");
        return TtsVariant::fifteenSecond;
    }
    // A preferred variant is used up to its full capacity, without the threshold of 71, and is
    // never swapped for the other one.
    const int capacity = *preference == TtsVariant::fifteenSecond ? longCapacity : shortCapacity;
    if (tokenCount <= capacity)
        return *preference;
    return TTSError::processingFailed("Chunk token count " + n + " exceeds " + variantLabel(*preference) + " capacity "
                                      + std::to_string(capacity));
}

// Makes one entry per chunk in the same order, with the chunk's position as its index. The first
// chunk that fits no variant fails the whole call, so no partial list is returned.
Result<std::vector<KokoroChunkEntry>> KokoroSynthesizer::buildChunkEntries(const std::vector<TextChunk>& chunks,
                                                                           const Vocabulary& vocabulary,
                                                                           std::optional<TtsVariant> preference,
                                                                           const TokenCapacities& capacities)
{
    std::vector<ChunkEntry> entries;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const TextChunk& chunk = chunks[i];
        std::vector<std::int32_t> ids = encodePhonemes(chunk.phonemes, vocabulary);
        // Counted before ids is moved into the entry.
        const int count = static_cast<int>(ids.size());
        const Result<TtsVariant> variant = selectVariant(count, preference, capacities.shortCapacity, capacities.longCapacity);
        if (!variant)
            return variant.error();
        const int capacity = capacities.capacity(variant.value());
        KokoroChunkInfoTemplate info{static_cast<int>(i), chunk.text, static_cast<int>(chunk.words.size()), chunk.words,
                                     chunk.atoms, chunk.pauseAfterMs, std::min(capacity, count), variant.value(), capacity};
        entries.push_back({chunk, std::move(ids), std::move(info)});
    }
    logger().info(entries.size() == 1 ? std::string("Text fits in single chunk")
                                      : "Text split into " + std::to_string(entries.size()) + " chunks");
    return entries;
}

// With a preference only that variant is requested from the cache; without one the choice is left
// to the cache's own default.
Status KokoroSynthesizer::prepareModels(std::optional<TtsVariant> preference)
{
    const Result<KokoroModelCache*> cache = contextCache();
    if (!cache)
        return cache.error();
    if (preference)
        return cache.value()->loadModelsIfNeeded(std::set<TtsVariant>{*preference});
    return cache.value()->loadModelsIfNeeded();
}

// Called by synthesizeChunk for each chunk, so a missing cache shows up there as an ordinary
// error.
Result<mlrt::Model> KokoroSynthesizer::model(TtsVariant variant)
{
    const Result<KokoroModelCache*> cache = contextCache();
    if (!cache)
        return cache.error();
    return cache.value()->model(variant);
}

// Asks the cache for the token length of each model that may be used. The result feeds
// selectVariant through buildChunkEntries.
Result<KokoroTokenCapacities> KokoroSynthesizer::tokenCapacities(std::optional<TtsVariant> preference)
{
    const Result<KokoroModelCache*> cache = contextCache();
    if (!cache)
        return cache.error();
    // The one length fills both fields, so the other variant's model is not consulted at all.
    if (preference) {
        const Result<int> length = cache.value()->tokenLength(*preference);
        if (!length)
            return length.error();
        return TokenCapacities{length.value(), length.value()};
    }
    // Without a preference either model may be chosen later, so failing to get one of the lengths
    // fails the call.
    const Result<int> shortLength = cache.value()->tokenLength(TtsVariant::fiveSecond);
    if (!shortLength)
        return shortLength.error();
    const Result<int> longLength = cache.value()->tokenLength(TtsVariant::fifteenSecond);
    if (!longLength)
        return longLength.error();
    return TokenCapacities{shortLength.value(), longLength.value()};
}

}
