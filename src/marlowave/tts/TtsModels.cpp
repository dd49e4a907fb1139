/*
 * Loads the Kokoro models for the requested variants and runs each of them once before handing
 * them over. A download turns the variants into a sorted list of file names, loads them from the
 * Models folder under the cache directory with one retry, and stores each model under its variant.
 * The warm-ups then run side by side, and the call returns only when they have all finished. Load
 * errors go back to the caller as results, whereas a failed warm-up leaves the models usable.
 */
#include "TtsModels.h"

#include "KokoroModelDescription.h"
#include "KokoroModelFolder.h"
#include "TTSError.h"
#include "marlowave/CompatPrediction.h"
#include "marlowave/DownloadUtils.h"
#include "marlowave/SystemInfo.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>

namespace fs = std::filesystem;

namespace marlowave {
namespace {

// One attempt: the folder is completed first, and an error there is returned without trying to
// load anything.
Result<DownloadUtils::ModelMap> loadOnce(const std::vector<std::string>& names, const std::string& directory)
{
    if (Status failed = KokoroModelFolder::complete(directory, names))
        return *failed;
    return DownloadUtils::loadModels(Repo::kokoro, names, directory, mlrt::ComputeUnits::cpuAndGPU);
}

// A model that fails to load is converted once more; only that model's folder goes, and when the
// second attempt fails too, the first failure is the one that says what was wrong. A failure no retry
// can mend (a refused or mismatching file) is the answer at once.
Result<DownloadUtils::ModelMap> loadWithRecovery(const std::vector<std::string>& names, const std::string& directory)
{
    Result<DownloadUtils::ModelMap> first = loadOnce(names, directory);
    // Success and a final error leave by the same return; only an error that is not final reaches
    // the purge and the second attempt.
    if (first || first.error().isFinal())
        return first;
    TtsModels::logger().warning("First load failed: " + first.error().message);
    // Has to come before the second loadOnce, which would otherwise meet the same folder that just
    // failed.
    KokoroModelFolder::purgeFailedModel(directory, names, first.error());
    Result<DownloadUtils::ModelMap> second = loadOnce(names, directory);
    if (second)
        return second;
    TtsModels::logger().warning("Second load failed: " + second.error().message);
    return first;
}

// Makes an array with every element set to one value. An allocation error keeps its message but is
// reported as allocationFailed.
Result<mlrt::MultiArray> filledArray(std::vector<std::int64_t> shape, mlrt::ElementType type, double value)
{
    auto array = mlrt::MultiArray::make(std::move(shape), type);
    if (!array)
        return Error{Error::Kind::allocationFailed, array.error().message};
    array.value().fill(value);
    return array.value();
}

// Builds the four inputs by name, runs one prediction and drops its output. No value in the
// returned Status means success, so a caller testing it as true is testing for failure.
Status runWarmUp(const mlrt::Model& model)
{
    // The lower bound of 1 keeps the shape valid when the description yields zero or less; a
    // length of 0 gives arrays of shape 1 by 1.
    const std::int64_t tokens = std::max(KokoroModelDescription::inputTokenLength(model), 1);
    const std::int64_t width = std::max(KokoroModelDescription::referenceWidth(model), 1);
    // Used only when the model does not describe the random_phases input or gives it no shape.
    std::vector<std::int64_t> phaseShape{1, 9};
    if (const auto phases = model.modelDescription().input("random_phases"); phases && !phases->shape.empty())
        phaseShape = phases->shape;
    std::map<std::string, mlrt::FeatureValue> features;
    // The names are the keys the model looks its inputs up by. The mask is all ones, so every
    // token position counts as present, while the other inputs are zeros.
    const std::vector<std::tuple<std::string, std::vector<std::int64_t>, mlrt::ElementType, double>> inputs{
        {"input_ids", {1, tokens}, mlrt::ElementType::int32, 0.0},
        {"attention_mask", {1, tokens}, mlrt::ElementType::int32, 1.0},
        {"ref_s", {1, width}, mlrt::ElementType::float32, 0.0},
        {"random_phases", phaseShape, mlrt::ElementType::float32, 0.0}};
    for (const auto& [name, shape, type, value] : inputs) {
        auto array = filledArray(shape, type, value);
        if (!array)
            return array.error();
        features.emplace(name, mlrt::FeatureValue(array.value()));
    }
    auto provider = std::make_shared<mlrt::DictionaryFeatureProvider>(std::move(features));
    // The get blocks until the prediction is done, so the time measured around warmUp covers the
    // whole run.
    auto output = compatPrediction(model, provider).get();
    if (!output)
        return Error{Error::Kind::modelLoad, output.error().message};
    return std::nullopt;
}

}

const AppLogger& TtsModels::logger()
{
    static const AppLogger instance("TtsModels");
    return instance;
}

// Empty when that variant was not among those loaded; nothing is fetched here.
std::optional<mlrt::Model> TtsModels::model(TtsVariant variant) const
{
    const auto found = kokoroModels.find(variant);
    return found == kokoroModels.end() ? std::nullopt : std::optional<mlrt::Model>(found->second);
}

std::set<TtsVariant> TtsModels::availableVariants() const
{
    std::set<TtsVariant> variants;
    for (const auto& [variant, model] : kokoroModels)
        variants.insert(variant);
    return variants;
}

// With HOME unset or empty the folder lands below the current directory, as ./.cache/marlowave.
Result<std::string> TtsModels::cacheDirectoryURL()
{
    const char* home = std::getenv("HOME");
    const fs::path folder = fs::path(home && *home ? home : ".") / ".cache" / "marlowave";
    std::error_code error;
    // An error from the exists check reads as "not there"; create_directories then sets the error
    // anew, and that one decides.
    if (!fs::exists(folder, error)) {
        fs::create_directories(folder, error);
        if (error)
            return Error{Error::Kind::fileSystem, "Could not create " + folder.string() + ": " + error.message(), 0, folder.string()};
    }
    return folder.string();
}

// The list has no duplicates because it comes from a set, and it is ordered by file name instead
// of by enum value. That order carries through to the names passed for loading and to the log
// lines.
std::vector<TtsVariant> TtsModels::variantsToLoad(const std::optional<std::set<TtsVariant>>& variants)
{
    if (!variants || variants->empty())
        return {TtsVariant::fiveSecond, TtsVariant::fifteenSecond};
    std::vector<TtsVariant> list(variants->begin(), variants->end());
    std::sort(list.begin(), list.end(), [](TtsVariant a, TtsVariant b) {
        return ModelNames::TTS::fileName(a) < ModelNames::TTS::fileName(b);
    });
    return list;
}

Result<TtsModels> TtsModels::download(const std::optional<std::set<TtsVariant>>& variants)
{
    const Result<std::string> cache = cacheDirectoryURL();
    if (!cache)
        return cache.error();
    const fs::path modelFolder = fs::path(cache.value()) / "Models";
    const std::vector<TtsVariant> list = variantsToLoad(variants);
    std::vector<std::string> names;
    for (TtsVariant variant : list)
        names.push_back(ModelNames::TTS::fileName(variant));
    SystemInfo::logHostEnvironmentOnce(DownloadUtils::logger());
    const Result<DownloadUtils::ModelMap> loaded = loadWithRecovery(names, modelFolder.string());
    if (!loaded)
        return loaded.error();
    TtsModels models;
    // One missing model fails the whole call, so a returned TtsModels holds every variant that was
    // asked for.
    for (TtsVariant variant : list) {
        const auto found = loaded.value().find(ModelNames::TTS::fileName(variant));
        if (found == loaded.value().end())
            return TTSError::modelNotFound(ModelNames::TTS::fileName(variant));
        models.kokoroModels.emplace(variant, found->second);
    }
    std::map<TtsVariant, std::future<double>> timings;
    for (const auto& [variant, model] : models.kokoroModels) {
        // Variant and model are captured by value because the lambda runs on its own thread. The
        // clock is read inside it, so each time is that model's own, and the times overlap instead
        // of adding up.
        timings.emplace(variant, std::async(std::launch::async, [variant, model] {
            const auto start = std::chrono::steady_clock::now();
            warmUp(model, variant);
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }));
    }
    // Waiting in list order keeps the log order stable whichever warm-up ends first. Each variant
    // in the list has its future, so at() finds it.
    for (TtsVariant variant : list) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", timings.at(variant).get());
        logger().info("Warm-up completed for " + variantLabel(variant) + " in " + seconds + "s");
    }
    return models;
}

void TtsModels::warmUp(const mlrt::Model& model, TtsVariant variant)
{
    if (Status status = runWarmUp(model))
        logger().warning("Warm-up prediction failed for variant " + variantLabel(variant) + ": " + status->message);
}

}
