// A text to 24 kHz WAV data: readiness, chunking, planning, concurrent chunk inference, joining,
// peak normalisation and the speaking speed.
#include "KokoroSynthesizer.h"

#include "KokoroAudioSpool.h"
#include "KokoroContext.h"
#include "KokoroModelCache.h"
#include "LexiconAssetManager.h"
#include "LexiconCache.h"
#include "MultiArrayPool.h"
#include "TTSError.h"
#include "TtsConstants.h"
#include "TtsModels.h"
#include "TtsResourceDownloader.h"
#include "UnicodeText.h"
#include "marlowave/AudioWAV.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>

namespace fs = std::filesystem;

namespace marlowave {
namespace {

// Turns a text into WAV audio, either in memory or in a file. planSynthesis readies the assets and
// models, cuts the text into chunk entries and settles how many run at once; inferChunks then runs
// them on worker threads and returns the audio in entry order. synthesizeResult joins the chunks,
// scales them to their peak and applies the speed, while synthesizeToFile works through the
// entries in windows and hands the audio to a spool. Both match audio to entries by position, so
// that order must hold throughout.
constexpr int samplesPerFrame = 600;
// At 24000 samples a second this is 8 ms of overlap, and a frame of 600 samples lasts 25 ms.
constexpr int crossfadeSamples = 192;

// The format must take exactly one double. Text beyond 63 characters would be cut off.
std::string fixed(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Sums what can be read: an entry that fails is skipped, and a failure of the walk itself ends it
// with the total so far. A folder that does not exist therefore counts as 0.
std::int64_t folderSize(const fs::path& folder)
{
    std::int64_t total = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        std::error_code entryError;
        if (!it->is_directory(entryError) && !entryError) {
            const auto size = it->file_size(entryError);
            if (!entryError)
                total += static_cast<std::int64_t>(size);
        }
    }
    return total;
}

// The inferences of entries [first, last), at most `inFlight` at a time: each prediction holds a graph workspace of
// its own, so starting every chunk at once made memory grow with the text. The results keep the
// entries' order, each carrying the caller's contexts; the first failure in that order wins.
Result<std::vector<KokoroSynthesizer::ChunkAudio>> inferChunks(
    const std::vector<KokoroChunkEntry>& entries, const std::map<int, KokoroSynthesizer::VoiceEmbeddingData>& embeddings,
    int inFlight, std::size_t first, std::size_t last)
{
    const int count = static_cast<int>(entries.size());
    const int end = static_cast<int>(last);
    // Points into the caller's embeddings map, which must stay unchanged until the workers are
    // done. All entries are looked up before a thread starts, so a missing embedding returns
    // without any inference to stop.
    std::vector<const std::vector<float>*> vectors(entries.size());
    for (int i = static_cast<int>(first); i < end; ++i) {
        const KokoroChunkEntry& entry = entries[static_cast<std::size_t>(i)];
        // The embeddings are keyed by the number of input ids, so chunks of equal length share one
        // vector.
        const auto embedding = embeddings.find(static_cast<int>(entry.inputIds.size()));
        if (embedding == embeddings.end())
            return TTSError::processingFailed("Missing voice embedding for chunk " + std::to_string(i + 1) + " with "
                                              + std::to_string(entry.inputIds.size()) + " tokens");
        vectors[static_cast<std::size_t>(i)] = &embedding->second.vector;
    }
    std::vector<std::optional<Result<KokoroSynthesizer::ChunkAudio>>> results(entries.size());
    // Each worker draws its next index from this counter, so no two workers write the same result
    // slot and the slots need no lock. They are read only after all workers have finished.
    std::atomic<int> next{static_cast<int>(first)};
    std::atomic<bool> failed{false};
    // Taken on the calling thread, since every worker installs this snapshot around its own loop.
    const KokoroContext::Snapshot contexts = KokoroContext::snapshot();
    auto work = [&] {
        KokoroContext::within(contexts, [&] {
            // After a failure no further chunk is started, but those already running finish. An
            // index drawn just before the flag was seen is left without a result.
            for (int i = next++; i < end && !failed; i = next++) {
                const KokoroChunkEntry& entry = entries[static_cast<std::size_t>(i)];
                const AppLogger& logger = KokoroSynthesizer::logger();
                const std::string number = std::to_string(i + 1);
                logger.info("Processing chunk " + number + "/" + std::to_string(count) + ": "
                            + std::to_string(entry.chunk.words.size()) + " words");
                logger.info("Chunk " + number + " text: '" + entry.info.text + "'");
                logger.info("Chunk " + number + " using Kokoro " + variantLabel(entry.info.variant) + " model");
                auto& result = results[static_cast<std::size_t>(i)];
                result = KokoroSynthesizer::synthesizeChunk(entry.chunk, entry.inputIds, entry.info.variant, entry.info.targetTokens,
                                                            *vectors[static_cast<std::size_t>(i)]);
                if (!*result)
                    failed = true;
            }
        });
    };
    std::vector<std::future<void>> workers;
    // There are never more workers than chunks in the range, and an empty range starts none. The
    // async policy gives each its own thread instead of deferring the work to get().
    for (int w = 0; w < std::min(inFlight, end - static_cast<int>(first)); ++w)
        workers.push_back(std::async(std::launch::async, work));
    // The workers use this function's locals by reference, so all of them must end before it
    // returns. An exception thrown in a worker comes out of get() here.
    for (auto& worker : workers)
        worker.get();
    std::vector<KokoroSynthesizer::ChunkAudio> audio;
    for (std::size_t i = first; i < last; ++i) {
        auto& result = results[i];
        // Gaps occur only when some chunk in the range failed, so the loop goes on to meet that
        // error. A successful return therefore has one audio for each entry of the range.
        if (!result)
            continue;
        if (!*result)
            return result->error();
        audio.push_back(std::move(result->value()));
    }
    return audio;
}

// Asks the pool in advance for the arrays that the chunks in flight can need together, not for one
// set per chunk of the text. inFlight must be at least 1, or the clamp below has no valid range.
Status warmPool(const std::vector<KokoroChunkEntry>& entries, int referenceWidth, int inFlight)
{
    MultiArrayPool& pool = MultiArrayPool::shared();
    const int count = std::clamp(static_cast<int>(entries.size()), 1, inFlight);
    // A Status that tests true carries an error; an empty one means success. The checks in this
    // code all read that way.
    if (Status status = pool.warmUp({1, 9}, mlrt::ElementType::float32, count, true))
        return status;
    std::map<int, int> byTarget;
    for (const KokoroChunkEntry& entry : entries)
        ++byTarget[entry.info.targetTokens];
    // Chunks of one target length share array shapes. Five chunks of the same target with three in
    // flight ask for 2 * 3 = 6 arrays, whereas a single chunk asks for 2.
    for (const auto& [target, chunks] : byTarget) {
        if (Status status = pool.warmUp({1, target}, mlrt::ElementType::int32, 2 * std::min(chunks, inFlight), false))
            return status;
    }
    return pool.warmUp({1, referenceWidth}, mlrt::ElementType::float32, count, false);
}

// Everything before inference: readiness, chunks, their entries, the voice rows and how many chunks
// run at once.
struct SynthesisPlan {
    std::vector<KokoroChunkEntry> entries;
    // Keyed by the count of an entry's input ids, the same key inferChunks searches with.
    std::map<int, KokoroSynthesizer::VoiceEmbeddingData> embeddings;
    // Must stay at least 1: synthesizeToFile derives its step from it, and a step of 0 would never
    // reach the end.
    int inFlight = 1;
    LexiconCache::Footprint footprint;
};

// The order matters: the lexicon is loaded before the check for words it lacks, the entries come
// before the embeddings chosen for them, and the pool is warmed last because it needs the entries,
// the embedding width and the number in flight. The first error ends the plan, except for the
// voice download.
Result<SynthesisPlan> planSynthesis(const std::string& text, const std::string& voice, std::optional<TtsVariant> variantPreference,
                                    const std::vector<TtsPhoneticOverride>& phoneticOverrides)
{
    using S = KokoroSynthesizer;
    const AppLogger& log = S::logger();
    log.info("Starting synthesis: '" + text + "'");
    log.info("Input length: " + std::to_string(UnicodeText::characters(text).size()) + " characters");
    log.info("Variant preference requested: " + (variantPreference ? variantLabel(*variantPreference) : std::string("automatic")));
    if (Status status = S::prepareLexiconAssets())
        return *status;
    // A voice that stays unavailable is settled by the embeddings below, which fall back to the default.
    if (!S::hasParsedVoice(voice))
        static_cast<void>(TtsResourceDownloader::ensureVoiceEmbedding(voice));
    if (Status status = S::prepareModels(variantPreference))
        return *status;
    if (Status status = S::prepareLexicon())
        return *status;
    if (Status status = S::ensureG2PAvailability(text))
        return *status;
    KokoroModelCache* cache = KokoroContext::modelCache();
    if (!cache)
        return TTSError::processingFailed(S::modelCacheMessage);
    const Result<S::Vocabulary> vocabulary = KokoroVocabulary::shared().getVocabulary();
    if (!vocabulary)
        return vocabulary.error();
    const Result<S::TokenCapacities> capacities = S::tokenCapacities(variantPreference);
    if (!capacities)
        return capacities.error();
    const LexiconCache::Footprint footprint = LexiconCache::shared().footprint();
    if (Status status = S::prepareLexicon())
        return *status;
    // Chunking works on these local copies of the two maps.
    const LexiconCache::WordMap lower = LexiconCache::shared().wordToPhonemes();
    const LexiconCache::WordMap caseSensitive = LexiconCache::shared().caseSensitiveWordToPhonemes();
    // The chunker only needs to know which tokens exist; the ids are used later, when the entries
    // are built.
    std::set<std::string> tokens;
    for (const auto& [token, id] : vocabulary.value())
        tokens.insert(token);
    const KokoroChunker::Inputs inputs{lower, caseSensitive, capacities.value().longCapacity, false, tokens, phoneticOverrides};
    const Result<std::vector<TextChunk>> chunks = KokoroChunker::chunk(text, inputs);
    if (!chunks)
        return chunks.error();
    // Text without anything to speak ends here, before voice embeddings are fetched or the pool is
    // filled.
    if (chunks.value().empty())
        return TTSError::processingFailed("No valid words found in text");
    Result<std::vector<KokoroChunkEntry>> entries = S::buildChunkEntries(chunks.value(), vocabulary.value(), variantPreference,
                                                                      capacities.value());
    if (!entries)
        return entries.error();
    const Result<int> width = cache->referenceEmbeddingDimension();
    if (!width)
        return width.error();
    auto embeddings = S::voiceEmbeddings(voice, entries.value(), width.value());
    if (!embeddings)
        return embeddings.error();
    const Result<mlrt::Model> firstModel = S::model(entries.value().front().info.variant);
    if (!firstModel)
        return firstModel.error();
    // Only the first entry's model is asked for its thread count, and the result applies to all
    // chunks, whatever their variant.
    const int inFlight = S::chunksInFlight(firstModel.value().threadCount(), static_cast<int>(entries.value().size()));
    if (Status status = warmPool(entries.value(), width.value(), inFlight))
        return *status;
    return SynthesisPlan{std::move(entries.value()), std::move(embeddings.value()), inFlight, footprint};
}

}

// Shares the cores among predictions that each use several threads: 8 cores with 4 threads per
// prediction allow 2 chunks, and a single chunk brings that down to 1. hardware_concurrency may
// report 0, hence the lower bounds; the result is always at least 1.
int KokoroSynthesizer::chunksInFlight(int predictionThreads, int chunkCount)
{
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return std::clamp(cores / std::max(predictionThreads, 1), 1, std::max(chunkCount, 1));
}

// pauses[i] is the pause after chunk i, so there must be at least one fewer pause than chunks, and
// a pause after the last chunk is not used. A positive pause puts silence between two chunks;
// otherwise they are blended into each other.
std::vector<float> KokoroSynthesizer::joinChunks(const std::vector<std::vector<float>>& chunks, const std::vector<int>& pauses)
{
    std::size_t total = 0;
    for (const auto& chunk : chunks)
        total += chunk.size();
    std::vector<float> output;
    // Only a reservation: silence makes the result longer than this sum, and crossfades make it
    // shorter.
    output.reserve(total);
    for (std::size_t index = 0; index < chunks.size(); ++index) {
        const std::vector<float>& samples = chunks[index];
        const int pause = index == 0 ? 0 : pauses[index - 1];
        if (index == 0) {
            output.insert(output.end(), samples.begin(), samples.end());
        } else if (pause > 0) {
            // Milliseconds times 24 samples each: a pause of 250 ms becomes 6000 zeros.
            const auto silence = static_cast<std::int64_t>(pause * 24.0);
            if (silence > 0)
                output.insert(output.end(), static_cast<std::size_t>(silence), 0.0f);
            output.insert(output.end(), samples.begin(), samples.end());
        } else {
            // The overlap cannot exceed what either side has. Two chunks of 1000 samples share 192
            // and give 1808, and an empty chunk gives an overlap of 0 and changes nothing.
            const std::size_t length = std::min<std::size_t>({crossfadeSamples, output.size(), samples.size()});
            const std::size_t offset = output.size() - length;
            for (std::size_t k = 0; k < length; ++k) {
                // The weight runs from 0 on the first shared sample to 1 on the last, so three
                // shared samples use 0, 0.5 and 1. A single shared sample takes the new chunk's
                // value, which also avoids dividing by 0.
                const float fadeIn = length == 1 ? 1.0f : static_cast<float>(k) / static_cast<float>(length - 1);
                output[offset + k] = output[offset + k] * (1.0f - fadeIn) + samples[k] * fadeIn;
            }
            output.insert(output.end(), samples.begin() + static_cast<std::ptrdiff_t>(length), samples.end());
        }
    }
    return output;
}

// Changes the length by repeating or skipping whole samples, so only whole factors take effect,
// and the pitch moves with the speed. Speed 0.5 writes each sample twice and 2.5 keeps every
// second one, while 0.8 and 1.5 return the samples as they are.
std::vector<float> KokoroSynthesizer::adjustSpeed(const std::vector<float>& samples, float speed)
{
    // Zero and negative speeds end up at 0.1, which limits the repetition to ten copies of a
    // sample.
    const float x = std::max(speed, 0.1f);
    if (std::abs(x - 1.0f) < 0.01f)
        return samples;
    std::vector<float> adjusted;
    if (x < 1.0f) {
        // 1 / 0.4 is 2.5 and rounds away from zero to 3 copies, whereas 1 / 0.8 is 1.25 and rounds
        // to 1, which leaves the length alone.
        long k = std::lround(1.0 / static_cast<double>(x));
        if (k < 2)
            k = 1;
        adjusted.reserve(samples.size() * static_cast<std::size_t>(k));
        for (float sample : samples)
            adjusted.insert(adjusted.end(), static_cast<std::size_t>(k), sample);
        return adjusted;
    }
    const auto k = static_cast<std::size_t>(x);
    if (k < 2)
        return samples;
    // Keeps samples 0, k, 2k and so on, so five samples with k = 2 leave three.
    for (std::size_t i = 0; i < samples.size(); i += k)
        adjusted.push_back(samples[i]);
    return adjusted;
}

Result<std::vector<std::uint8_t>> KokoroSynthesizer::synthesize(const std::string& text, const std::string& voice,
                                                                float voiceSpeed, std::optional<TtsVariant> variantPreference,
                                                                const std::vector<TtsPhoneticOverride>& phoneticOverrides)
{
    // The measured time covers the whole call, including any preparation of assets and models, and
    // is logged only on success.
    const auto start = std::chrono::steady_clock::now();
    Result<SynthesisResult> result = synthesizeResult(text, voice, voiceSpeed, variantPreference, phoneticOverrides);
    if (!result)
        return result.error();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    logger().info("Total synthesis time: " + fixed("%.3f", seconds) + "s for " + std::to_string(UnicodeText::characters(text).size())
                  + " characters");
    return std::move(result.value().audio);
}

// Normalisation comes after joining, since it needs the peak of the finished audio, crossfades
// included, and before the speed change. The returned chunk infos carry samples scaled and sped up
// like the audio itself.
Result<KokoroSynthesisResult> KokoroSynthesizer::synthesizeResult(const std::string& text, const std::string& voice,
                                                                  float voiceSpeed, std::optional<TtsVariant> variantPreference,
                                                                  const std::vector<TtsPhoneticOverride>& phoneticOverrides)
{
    Result<SynthesisPlan> plan = planSynthesis(text, voice, variantPreference, phoneticOverrides);
    if (!plan)
        return plan.error();
    const std::vector<ChunkEntry>& entries = plan.value().entries;
    const LexiconCache::Footprint footprint = plan.value().footprint;
    logger().info("Starting audio inference across " + std::to_string(entries.size()) + " chunk(s)");
    auto results = inferChunks(entries, plan.value().embeddings, plan.value().inFlight, 0, entries.size());
    if (!results)
        return results.error();

    std::vector<std::vector<float>> perChunk;
    std::vector<int> pauses;
    std::int64_t frames = 0;
    double predictionTotal = 0.0;
    for (std::size_t index = 0; index < results.value().size(); ++index) {
        ChunkAudio& audio = results.value()[index];
        const std::string number = std::to_string(index + 1);
        const auto samples = static_cast<std::int64_t>(audio.samples.size());
        logger().info("Chunk " + number + " model prediction latency: " + fixed("%.3f", audio.predictionTime) + "s");
        // Whole frames only: a chunk of 24500 samples counts as 40, and the remainder is not
        // carried into the next chunk.
        frames += samples / samplesPerFrame;
        logger().info("Chunk " + number + " duration: " + fixed("%.3f", static_cast<double>(samples) / 24000.0) + "s ("
                      + std::to_string(samples / samplesPerFrame) + " frames)");
        predictionTotal += audio.predictionTime;
        perChunk.push_back(std::move(audio.samples));
        // Index i names the same chunk in results and entries because inferChunks succeeded over
        // the full range. This keeps each pause with the chunk it follows.
        pauses.push_back(entries[index].info.pauseAfterMs);
    }
    std::vector<float> output = joinChunks(perChunk, pauses);
    if (output.empty())
        return TTSError::processingFailed("Synthesis produced no samples");
    float peak = 0.0f;
    for (float sample : output)
        peak = std::max(peak, std::abs(sample));
    // Silent audio has a peak of 0 and is left alone, which avoids a division by zero. Anything
    // else is scaled until its loudest sample is 1 or -1, so quiet audio gets louder: with a peak
    // of 0.5, a sample of 0.25 becomes 0.5.
    if (peak > 0.0f) {
        for (float& sample : output)
            sample /= peak;
        // The chunks are divided by the peak of the joined audio, not by their own, so their
        // loudness relative to each other is kept.
        for (auto& samples : perChunk)
            for (float& sample : samples)
                sample /= peak;
    }
    Result<std::vector<std::uint8_t>> wav = AudioWAV::makeWavData(output, TtsConstants::audioSampleRate);
    if (!wav)
        return wav.error();
    std::vector<ChunkInfo> infos;
    for (std::size_t i = 0; i < entries.size() && i < perChunk.size(); ++i) {
        const KokoroChunkInfoTemplate& info = entries[i].info;
        // Moves the samples out, so perChunk holds nothing usable from here on.
        infos.push_back({info.index, info.text, info.wordCount, info.words, info.atoms, info.pauseAfterMs, info.tokenCount,
                         std::move(perChunk[i]), info.variant});
    }
    logger().notice("Total model prediction time: " + fixed("%.3f", predictionTotal) + "s for "
                    + std::to_string(entries.size()) + " chunk(s), " + std::to_string(frames) + " total "
                    + (frames == 1 ? "frame" : "frames"));
    KokoroDiagnostics diagnostics;
    for (const ChunkEntry& entry : entries) {
        // Several chunks can share a variant, and its folder is walked only for the first of them.
        if (diagnostics.variantFootprints.count(entry.info.variant))
            continue;
        // Without a cache directory the variant is simply absent from the diagnostics; the
        // synthesis still succeeds.
        if (const Result<std::string> root = TtsModels::cacheDirectoryURL()) {
            diagnostics.variantFootprints[entry.info.variant] =
                folderSize(fs::path(root.value()) / "Models/kokoro" / ModelNames::TTS::fileName(entry.info.variant));
        }
    }
    diagnostics.lexiconEntryCount = static_cast<std::int64_t>(footprint.entries);
    // A UTF-16 unit takes two bytes. The footprint was read during planning.
    diagnostics.lexiconEstimatedBytes = 2 * static_cast<std::int64_t>(footprint.utf16Units);
    // Uses the same lower bound and tolerance as adjustSpeed, so whatever that function treats as
    // normal speed returns here with the WAV already made.
    const float speed = std::max(voiceSpeed, 0.1f);
    if (std::abs(speed - 1.0f) < 0.01f) {
        // The size must be read before the WAV is moved into the result. The other figure counts 4
        // bytes for each float sample.
        const auto wavBytes = static_cast<std::int64_t>(wav.value().size());
        return SynthesisResult{std::move(wav.value()), std::move(infos),
                               diagnostics.updating(4 * static_cast<std::int64_t>(output.size()), wavBytes)};
    }
    std::vector<float> adjusted;
    // The speed is applied to each chunk and the WAV is built from the results placed end to end,
    // so the samples in an info are the very ones in the audio.
    for (ChunkInfo& info : infos) {
        info.samples = adjustSpeed(info.samples, speed);
        adjusted.insert(adjusted.end(), info.samples.begin(), info.samples.end());
    }
    Result<std::vector<std::uint8_t>> adjustedWav = AudioWAV::makeWavData(adjusted, TtsConstants::audioSampleRate);
    if (!adjustedWav)
        return adjustedWav.error();
    const auto wavBytes = static_cast<std::int64_t>(adjustedWav.value().size());
    return SynthesisResult{std::move(adjustedWav.value()), std::move(infos),
                           diagnostics.updating(4 * static_cast<std::int64_t>(adjusted.size()), wavBytes)};
}

// Keeps at most one window of audio here at a time and passes it to the spool, which receives the
// speed when it writes the file. The returned infos have no samples, only a count for each chunk.
// The first error from inference or the spool ends the call.
Result<std::vector<KokoroWrittenChunk>> KokoroSynthesizer::synthesizeToFile(const std::string& text, const std::string& voice,
                                                                           float voiceSpeed, std::optional<TtsVariant> variantPreference,
                                                                           const std::vector<TtsPhoneticOverride>& phoneticOverrides,
                                                                           const std::string& outputPath)
{
    Result<SynthesisPlan> plan = planSynthesis(text, voice, variantPreference, phoneticOverrides);
    if (!plan)
        return plan.error();
    const std::vector<ChunkEntry>& entries = plan.value().entries;
    KokoroAudioSpool spool(outputPath + ".chunks");
    // A few rounds of chunks in flight at a time keep every worker busy while little audio waits.
    const std::size_t window = 4 * static_cast<std::size_t>(plan.value().inFlight);
    logger().info("Starting audio inference across " + std::to_string(entries.size()) + " chunk(s)");
    // With 10 entries and 2 in flight the window is 8, so the ranges are 0 to 8 and 8 to 10. Each
    // range finishes completely before the next one starts.
    for (std::size_t first = 0; first < entries.size(); first += window) {
        const std::size_t last = std::min(entries.size(), first + window);
        const auto results = inferChunks(entries, plan.value().embeddings, plan.value().inFlight, first, last);
        if (!results)
            return results.error();
        // Result i belongs to entry first + i. Chunks are added in text order, each with the pause
        // that follows it.
        for (std::size_t i = 0; i < results.value().size(); ++i)
            if (Status failed = spool.add(results.value()[i].samples, entries[first + i].info.pauseAfterMs))
                return *failed;
    }
    std::vector<std::size_t> counts;
    // Fills counts, which is then read by entry index, so the spool has to deliver one count for
    // every chunk added.
    if (Status failed = spool.write(outputPath, voiceSpeed, counts))
        return *failed;
    std::vector<KokoroWrittenChunk> written;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const KokoroChunkInfoTemplate& info = entries[i].info;
        // The empty braces stand where the samples would go, since the audio is in the file; the
        // count beside the info takes their place.
        written.push_back({{info.index, info.text, info.wordCount, info.words, info.atoms, info.pauseAfterMs, info.tokenCount, {},
                            info.variant},
                           counts[i]});
    }
    return written;
}

}
