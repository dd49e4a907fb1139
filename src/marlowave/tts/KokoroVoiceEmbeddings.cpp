// Voice reference vectors: the voice's file found and parsed once, the vector for a token count picked,
// with "af_heart" standing in for a voice that cannot be served.
#include "KokoroSynthesizer.h"

#include "CappedFile.h"
#include "KokoroContext.h"
#include "KokoroModelCache.h"
#include "IntegerText.h"
#include "TTSError.h"
#include "TtsConstants.h"
#include "TtsModels.h"
#include "TtsResourceDownloader.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace marlowave {
namespace {

struct VoicePayload {
    std::string sourcePath;
    nlohmann::json json;
};

// One mutex guards both maps. Payloads are kept by voice, chosen vectors by voice and token count.
// Nothing removes entries, so a voice file changed on disk after its first successful parse is not
// seen until the process restarts.
struct VoiceCache {
    std::mutex lock;
    std::map<std::string, VoicePayload> payloads;
    std::map<std::pair<std::string, int>, std::vector<float>> vectors;
};

VoiceCache& voiceCache()
{
    static VoiceCache cache;
    return cache;
}

// Gives nothing unless the value is an array made up of numbers alone. An empty array yields an
// empty vector, which counts as found and is left to the length check in voiceEmbedding.
std::optional<std::vector<float>> parseVoiceVector(const nlohmann::json& value)
{
    if (!value.is_array())
        return std::nullopt;
    std::vector<float> vector;
    vector.reserve(value.size());
    for (const auto& element : value) {
        if (!element.is_number())
            return std::nullopt;
        vector.push_back(element.get<float>());
    }
    return vector;
}

// Tries the shapes a voice file may have, from the most direct to the last resort: a bare array,
// an "embedding" member, a member named after the voice, the members named by token counts, then
// the first member that holds a vector. A member that is present but unusable does not end the
// search. Just the token-count step depends on `count`.
std::optional<std::vector<float>> selectVoiceVector(const nlohmann::json& json, const std::string& voice, int count)
{
    if (auto whole = parseVoiceVector(json))
        return whole;
    if (!json.is_object())
        return std::nullopt;
    if (const auto member = json.find("embedding"); member != json.end()) {
        if (auto vector = parseVoiceVector(*member))
            return vector;
    }
    if (const auto member = json.find(voice); member != json.end()) {
        if (auto vector = parseVoiceVector(*member))
            return vector;
    }
    std::optional<std::vector<float>> exact;
    // The largest numbered key under `count` seen so far. With keys 10, 20 and 30, a count of 20
    // takes the exact match, 25 takes 20, and 5 finds neither and goes on to the last loop.
    std::optional<std::pair<std::int64_t, std::vector<float>>> below;
    for (const auto& [name, value] : json.items()) {
        const auto number = IntegerText::parse(name);
        if (!number)
            continue;
        auto vector = parseVoiceVector(value);
        if (!vector)
            continue;
        if (*number == count)
            exact = std::move(vector);
        else if (*number < count && (!below || *number > below->first))
            below = std::make_pair(*number, std::move(*vector));
    }
    if (exact)
        return exact;
    if (below)
        return below->second;
    // Members come in the string order of their names, not in numeric order, so "100" is visited
    // before "20".
    for (const auto& [name, value] : json.items()) {
        if (auto vector = parseVoiceVector(value))
            return vector;
    }
    return std::nullopt;
}

// Returns a copy of the parsed file, so callers can search it without the lock. Failures are not
// kept, and a later call looks at the disk again.
Result<VoicePayload> loadVoicePayload(const std::string& voice, const std::vector<std::string>& candidates)
{
    VoiceCache& cache = voiceCache();
    {
        // Held for the lookup alone. Two threads may therefore parse the same voice at once; the
        // later one stores over the earlier.
        std::lock_guard lock(cache.lock);
        if (const auto found = cache.payloads.find(voice); found != cache.payloads.end())
            return found->second;
    }
    // The first regular file settles the outcome: if it cannot be read or parsed, that error is
    // returned and the later candidates are not tried.
    for (const std::string& candidate : candidates) {
        std::error_code error;
        if (!fs::is_regular_file(candidate, error))
            continue;
        const Result<std::string> bytes = CappedFile::read(candidate, TtsResourceDownloader::maxVoiceBytes);
        if (!bytes)
            return bytes.error();
        nlohmann::json json = nlohmann::json::parse(bytes.value(), nullptr, false);
        if (json.is_discarded())
            return Error{Error::Kind::fileReadCorruptFile, candidate + " is not JSON", 0, candidate};
        VoicePayload payload{candidate, std::move(json)};
        std::lock_guard lock(cache.lock);
        cache.payloads[voice] = payload;
        return payload;
    }
    std::string paths;
    for (const std::string& candidate : candidates)
        paths += (paths.empty() ? "" : ", ") + candidate;
    return TTSError::modelNotFound("Voice embedding unavailable for " + voice + "; checked paths: " + paths);
}

// The outcome of one voice: no vector means failure. The path is the file that was parsed or, when
// none could be loaded, the first candidate, for use in the error message.
struct Attempt {
    std::optional<std::vector<float>> vector;
    std::string reportedPath;
};

Attempt tryVoice(const std::string& voice, int count, const std::string& workingDirectory, const std::string& voicesFolder)
{
    const std::vector<std::string> candidates = KokoroSynthesizer::voiceFileCandidates(voice, workingDirectory, voicesFolder);
    const Result<VoicePayload> payload = loadVoicePayload(voice, candidates);
    if (!payload) {
        KokoroSynthesizer::logger().warning("Failed to load voice embedding for " + voice + ": " + payload.error().message);
        // front() is valid because voiceFileCandidates returns three paths for whatever voice it
        // is given.
        return {std::nullopt, candidates.front()};
    }
    VoiceCache& cache = voiceCache();
    {
        std::lock_guard lock(cache.lock);
        // The payload was looked up first even for a cached vector, since its source path is part
        // of the answer.
        if (const auto found = cache.vectors.find({voice, count}); found != cache.vectors.end())
            return {found->second, payload.value().sourcePath};
    }
    // Selection works on the private copy, so the lock is taken just to store the vector for the
    // next request with the same count.
    if (auto vector = selectVoiceVector(payload.value().json, voice, count)) {
        std::lock_guard lock(cache.lock);
        cache.vectors[{voice, count}] = *vector;
        return {vector, payload.value().sourcePath};
    }
    KokoroSynthesizer::logger().warning("Voice embedding payload lacked usable vector for " + voice + " at "
                                        + payload.value().sourcePath);
    return {std::nullopt, payload.value().sourcePath};
}

}

std::vector<std::string> KokoroSynthesizer::voiceFileCandidates(const std::string& voice, const std::string& workingDirectory,
                                                                const std::string& voicesFolder)
{
    // Order is precedence: files in the working directory win over those in the cache's voices
    // folder.
    return {(fs::path(workingDirectory) / "voices" / (voice + ".json")).string(),
            (fs::path(workingDirectory) / (voice + ".json")).string(), (fs::path(voicesFolder) / (voice + ".json")).string()};
}

// True once the voice's JSON has been parsed, even if no usable vector was found in it.
bool KokoroSynthesizer::hasParsedVoice(const std::string& voice)
{
    std::lock_guard lock(voiceCache().lock);
    return voiceCache().payloads.count(voice) > 0;
}

Result<KokoroSynthesizer::VoiceEmbeddingData> KokoroSynthesizer::voiceEmbedding(const std::string& voice, int phonemeCount,
                                                                                int expectedLength)
{
    // Has to come first, because the id becomes part of the file names below.
    if (!TtsConstants::isValidVoiceId(voice))
        return TtsResourceDownloader::invalidVoiceId(voice);
    const Result<std::string> cache = TtsModels::cacheDirectoryURL();
    if (!cache)
        return cache.error();
    const fs::path voicesFolder = fs::path(cache.value()) / "Models/kokoro/voices";
    std::error_code error;
    fs::create_directories(voicesFolder, error);
    if (error)
        return Error{Error::Kind::fileSystem, "Could not create " + voicesFolder.string() + ": " + error.message(), 0, voicesFolder.string()};
    const std::string workingDirectory = fs::current_path(error).string();
    std::string used = voice;
    std::string tried = voice;
    Attempt attempt = tryVoice(voice, phonemeCount, workingDirectory, voicesFolder.string());
    // The default voice gets no second attempt. The fallback covers a missing or unusable file,
    // not a vector of the wrong length, which is refused further down.
    if (!attempt.vector && voice != TtsConstants::defaultVoice) {
        logger().warning("Voice embedding for " + voice + " not found; falling back to " + TtsConstants::defaultVoice);
        // `used` names the voice that is really served and goes into the result, so a caller can
        // tell from voiceID that the fallback took place.
        used = TtsConstants::defaultVoice;
        tried += ", " + TtsConstants::defaultVoice;
        attempt = tryVoice(used, phonemeCount, workingDirectory, voicesFolder.string());
    }
    if (!attempt.vector)
        return TTSError::modelNotFound("Voice embedding unavailable for " + tried + "; checked " + attempt.reportedPath);
    const std::vector<float>& vector = *attempt.vector;
    // The cache holds vectors unchecked, so the length is compared on every call, cached or not.
    if (static_cast<int>(vector.size()) != expectedLength) {
        return TTSError::modelNotFound("Voice embedding for " + used + " has unexpected length (expected "
                                       + std::to_string(expectedLength) + ", got " + std::to_string(vector.size()) + ")");
    }
    // The Euclidean length: a vector of 3 and 4 sums to 25 and gives 5, logged as "5.000". The
    // vector itself is returned unscaled.
    float sum = 0.0f;
    for (float value : vector)
        sum += value * value;
    const float norm = static_cast<float>(std::sqrt(static_cast<double>(sum)));
    char figure[64];
    std::snprintf(figure, sizeof figure, "%.3f", norm);
    logger().debug("Reusing cached voice embedding: " + used + ", dim=" + std::to_string(expectedLength) + ", l2norm=" + figure);
    return VoiceEmbeddingData{used, vector, norm};
}

Result<std::map<int, KokoroSynthesizer::VoiceEmbeddingData>> KokoroSynthesizer::voiceEmbeddings(
    const std::string& voice, const std::vector<ChunkEntry>& entries, int expectedLength)
{
    std::map<int, VoiceEmbeddingData> embeddings;
    for (const ChunkEntry& entry : entries) {
        // Chunks with the same number of input ids share one vector: lengths 40, 72 and 40 make
        // two lookups and two map entries. The first failure discards those already gathered.
        const int count = static_cast<int>(entry.inputIds.size());
        if (embeddings.count(count))
            continue;
        Result<VoiceEmbeddingData> data = voiceEmbedding(voice, count, expectedLength);
        if (!data)
            return data.error();
        embeddings.emplace(count, std::move(data.value()));
    }
    return embeddings;
}

Result<mlrt::MultiArray> KokoroSynthesizer::referenceStyleArray(const std::string& voice, int phonemeCount)
{
    // Needs a model-cache context to be set by the caller; without one the request ends in an
    // error before a voice file is touched.
    KokoroModelCache* cache = KokoroContext::modelCache();
    if (!cache)
        return TTSError::processingFailed(modelCacheMessage);
    // Read before the voice because it is the length voiceEmbedding insists on, so the array's
    // second dimension equals the model's width.
    const Result<int> width = cache->referenceEmbeddingDimension();
    if (!width)
        return width.error();
    const Result<VoiceEmbeddingData> data = voiceEmbedding(voice, phonemeCount, width.value());
    if (!data)
        return data.error();
    auto array = mlrt::MultiArray::make({1, static_cast<std::int64_t>(data.value().vector.size())}, mlrt::ElementType::float32);
    if (!array)
        return Error{Error::Kind::allocationFailed, array.error().message};
    // The byte count fits because the array was made with the vector's own length and a 32-bit
    // float element.
    std::memcpy(array.value().data(), data.value().vector.data(), data.value().vector.size() * sizeof(float));
    return array.value();
}

}
