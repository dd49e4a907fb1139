/*
 * Assembles a speech model set, four networks and a vocabulary, from a version's folder with
 * download and recovery, or through loadFolder from one exact folder with neither. download gets
 * the files in place by loading each network once, load builds the set, and downloadAndLoad chains
 * the two; the default, cache and ANE variants only choose arguments for load. versionFolder and
 * the cache root both keep just the parent of the folder they are given, so the path download
 * returns leads load to the same place. Failures come back as values, and the first one ends the
 * call.
 */
#include "AsrModels.h"

#include "AsrModelsError.h"
#include "ModelNames.h"
#include "PublishedModels.h"
#include "tts/CappedFile.h"

#include <mlrt/RegularFile.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace marlowave {

namespace {

// The last part of directory is replaced, whatever it is: "/m/x" with v3 gives
// "/m/parakeet-tdt-0.6b-v3-coreml". A trailing slash counts as a part, so "/m/x/" would lead to a
// folder inside x.
fs::path versionFolder(const std::string& directory, AsrModelVersion version)
{
    return fs::path(directory).parent_path() / asrModelFolderName(version);
}

// A value the runtime cannot name keeps its number in the log, for example "unknown(9)".
std::string unitsName(mlrt::ComputeUnits units)
{
    const std::string_view name = mlrt::computeUnitsDescription(units);
    return name == "unknown" ? "unknown(" + std::to_string(int(units)) + ")" : std::string(name);
}

// The loader with one purge and retry: a failed first load removes the version folder, and the
// second attempt's error is the one returned.
Result<DownloadUtils::ModelMap> loadWithRetry(AsrModelVersion version, const std::vector<std::string>& names,
                                              const std::string& cacheRoot, const mlrt::ModelConfiguration& configuration)
{
    // The lookup result is dereferenced directly, so each repository that asrModelRepo can return
    // needs an entry in PublishedModels. The conversion is a named local because the loader takes
    // its address.
    const RepoConversion conversion = PublishedModels::conversion(*PublishedModels::find(asrModelRepo(version)));
    return DownloadUtils::loadModelsWithRecovery(asrModelRepo(version), names, cacheRoot, configuration, std::nullopt, &conversion,
                                                 AsrModels::logger());
}

// Accepts an optional sign followed by ASCII digits alone, and gives nothing for empty text, a
// bare sign, spaces or a number outside the int64_t range. Thus "+7" and "007" both give 7, while
// "7a" gives nothing.
std::optional<int64_t> decimalId(const std::string& key)
{
    std::string_view digits = key;
    bool negative = false;
    // The sign is taken off by hand because from_chars reads no leading plus and the magnitude is
    // parsed as unsigned.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    uint64_t magnitude = 0;
    // More digits than uint64_t can hold set the error code, so an overflowing key is rejected and
    // not wrapped.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    // The negative side reaches one further than the positive, which lets "-9223372036854775808"
    // through while the same digits without the sign are refused.
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    if (magnitude > limit)
        return std::nullopt;
    // The subtraction is done unsigned, where wrapping is defined. Negating a signed value would
    // overflow for the smallest int64_t.
    return negative ? int64_t(0 - magnitude) : int64_t(magnitude);
}

// The vocabulary file's pieces by id; ids that are not decimal numbers are passed over.
Result<std::map<int64_t, std::string>> readVocabulary(const fs::path& path)
{
    const Result<std::string> text = CappedFile::read(path.string(), mlrt::RegularFile::maxModelTextBytes);
    // With exceptions turned off, malformed text yields a discarded value, which the next check
    // turns into an error together with a failed read and a bare number or string.
    const nlohmann::json json = text ? nlohmann::json::parse(text.value(), nullptr, false) : nlohmann::json();
    if (!text || json.is_discarded() || !(json.is_object() || json.is_array())) {
        // The log gets the precise cause; the caller gets only the general parsing failure.
        AsrModels::logger().error("Failed to load or parse vocabulary file at " + path.string() + ": " +
                       (text ? "the file is not a JSON object or array" : text.error().message));
        return AsrModelsError{AsrModelsError::Case::loadingFailed, "Vocabulary parsing failed", {}}.toError();
    }
    std::map<int64_t, std::string> vocabulary;
    // The pieces are taken only if the whole object holds strings. An array, or an object with a
    // single non-string value, gives an empty map and still counts as success, so callers must not
    // take success to mean that there are entries.
    const bool allTexts = json.is_object() && std::all_of(json.begin(), json.end(), [](const auto& value) { return value.is_string(); });
    if (allTexts) {
        // Two spellings of one id, such as "7" and "07", share an entry, and the one visited later
        // wins.
        for (const auto& [key, value] : json.items()) {
            if (std::optional<int64_t> id = decimalId(key))
                vocabulary[*id] = value.template get<std::string>();
        }
    }
    AsrModels::logger().info("Loaded vocabulary with " + std::to_string(vocabulary.size()) + " tokens from " + path.string());
    return vocabulary;
}

// Nothing when the folder holds the whole model set; otherwise what it lacks.
Status checkFolder(const std::string& folder)
{
    std::error_code error;
    if (!fs::is_directory(folder, error))
        return Error{Error::Kind::fileNoSuchFile, "No such models folder: " + folder, 0, folder};
    std::string missing;
    // Missing names are collected rather than returned at the first gap, so one error lists them
    // all, separated by commas. A path whose existence cannot be determined counts as missing.
    for (const std::string& name : {ModelNames::ASR::preprocessorFile, ModelNames::ASR::encoderFile, ModelNames::ASR::decoderFile,
                                    ModelNames::ASR::jointFile, ModelNames::ASR::vocabulary})
        if (!fs::exists(fs::path(folder) / name, error))
            missing += (missing.empty() ? "" : ", ") + name;
    if (missing.empty())
        return std::nullopt;
    return Error{Error::Kind::fileNoSuchFile, "The models folder " + folder + " lacks " + missing, 0, folder};
}

}

const AppLogger& AsrModels::logger()
{
    // Built on first use, so it is ready even for a caller that runs during static initialisation.
    static const AppLogger logger("AsrModels");
    return logger;
}

Result<AsrModels> AsrModels::load(const std::string& directory, const std::optional<mlrt::ModelConfiguration>& configuration,
                                  AsrModelVersion version)
{
    logger().info("Loading ASR models from: " + directory);
    const mlrt::ModelConfiguration chosen = configuration.value_or(defaultConfiguration());
    const std::string cacheRoot = fs::path(directory).parent_path().string();
    std::map<std::string, mlrt::Model> loaded;
    // These two are loaded one at a time because their compute units differ: the preprocessor
    // stays on the CPU whatever the caller chose, and only the thread count carries over to it.
    const std::pair<const std::string&, mlrt::ComputeUnits> front[] = {{ModelNames::ASR::preprocessorFile, mlrt::ComputeUnits::cpuOnly},
                                                                       {ModelNames::ASR::encoderFile, chosen.computeUnits}};
    for (const auto& [name, units] : front) {
        auto models = loadWithRetry(version, {name}, cacheRoot, {units, chosen.threadCount});
        if (!models)
            return models.error();
        // An absent name is no error at this point; the check after the loop reports it.
        if (auto found = models->find(name); found != models->end()) {
            loaded.emplace(name, found->second);
            logger().info("Loaded " + name + " with compute units: " + unitsName(units));
        }
    }
    if (!loaded.count(ModelNames::ASR::preprocessorFile) || !loaded.count(ModelNames::ASR::encoderFile))
        return AsrModelsError{AsrModelsError::Case::loadingFailed, "Failed to load preprocessor or encoder model", {}}.toError();
    // Decoder and joint share one configuration, so a single call loads both.
    auto back = loadWithRetry(version, {ModelNames::ASR::decoderFile, ModelNames::ASR::jointFile}, cacheRoot, chosen);
    if (!back)
        return back.error();
    if (!back->count(ModelNames::ASR::decoderFile) || !back->count(ModelNames::ASR::jointFile))
        return AsrModelsError{AsrModelsError::Case::loadingFailed, "Failed to load decoder or joint model", {}}.toError();
    // Read after the networks, since a retry in the loader removes the version folder and whatever
    // was in it.
    auto vocabulary = loadVocabulary(directory, version);
    if (!vocabulary)
        return vocabulary.error();
    logger().info("Successfully loaded all ASR models with optimized compute units");
    // The checks above guarantee that each at() finds its key. The stored configuration is the one
    // chosen for the set, not the CPU setting the preprocessor was given.
    return AsrModels{loaded.at(ModelNames::ASR::preprocessorFile), loaded.at(ModelNames::ASR::encoderFile),
                     back->at(ModelNames::ASR::decoderFile), back->at(ModelNames::ASR::jointFile), chosen,
                     std::move(vocabulary.value()), version};
}

// Returns the folder the caller named, or the default, although the files belong to the version's
// folder beside it. load and modelsExist apply the same mapping, so the returned path can be
// handed to them unchanged.
Result<std::string> AsrModels::download(const std::optional<std::string>& directory, bool force, AsrModelVersion version)
{
    const std::string target = directory.value_or(defaultCacheDirectory(version));
    logger().info("Downloading ASR models to: " + target);
    const std::string cacheRoot = fs::path(target).parent_path().string();
    std::error_code error;
    if (force) {
        // Only the version's own folder goes, never the folder the caller named.
        const fs::path own = versionFolder(target, version);
        // symlink_status looks at the link itself, so a link whose target is gone is still found.
        // remove_all then deletes only the link and does not follow it.
        if (fs::exists(fs::symlink_status(own, error))) {
            fs::remove_all(own, error);
            if (error)
                return Error{Error::Kind::fileSystem, "Could not remove " + own.string() + ": " + error.message(), 0,
                             own.string()};
        }
    } else if (modelsExist(target, version)) {
        logger().info("ASR models already present at: " + target);
        return target;
    }
    const mlrt::ComputeUnits units = defaultConfiguration().computeUnits;
    const std::pair<const std::string&, mlrt::ComputeUnits> specs[] = {{ModelNames::ASR::preprocessorFile, mlrt::ComputeUnits::cpuOnly},
                                                                       {ModelNames::ASR::encoderFile, units},
                                                                       {ModelNames::ASR::decoderFile, units},
                                                                       {ModelNames::ASR::jointFile, units}};
    // Loading is what brings the files in; the loaded models are dropped after each round. The
    // first failure stops the loop with the loader's own error.
    for (const auto& [name, specUnits] : specs) {
        auto models = loadWithRetry(version, {name}, cacheRoot, specUnits);
        if (!models)
            return models.error();
    }
    logger().info("Successfully downloaded ASR models");
    return target;
}

Result<AsrModels> AsrModels::downloadAndLoad(const std::optional<std::string>& directory,
                                             const std::optional<mlrt::ModelConfiguration>& configuration, AsrModelVersion version)
{
    // Without force, a set already in place is not fetched again. The caller's configuration plays
    // no part in the download and applies only to the load.
    auto folder = download(directory, false, version);
    if (!folder)
        return folder.error();
    return load(folder.value(), configuration, version);
}

Result<AsrModels> AsrModels::loadFromCache(const std::optional<mlrt::ModelConfiguration>& configuration, AsrModelVersion version)
{
    // The default directory already ends in the version's folder name, so replacing its last part
    // leads back to the same folder.
    return load(defaultCacheDirectory(version), configuration, version);
}

Result<AsrModels> AsrModels::loadDefaultVersion(const std::optional<std::string>& directory,
                                                const std::optional<mlrt::ModelConfiguration>& configuration)
{
    return load(directory.value_or(defaultCacheDirectory(AsrModelVersion::v3)), configuration, AsrModelVersion::v3);
}

Result<AsrModels> AsrModels::loadWithANEOptimization(const std::optional<std::string>& directory)
{
    const std::string folder = directory.value_or(defaultCacheDirectory(AsrModelVersion::v3));
    logger().info("Loading ASR models with ANE optimization from: " + folder);
    // Passing no configuration makes load use defaultConfiguration, which asks for the CPU and the
    // neural engine; the preprocessor still runs on the CPU.
    return load(folder, std::nullopt, AsrModelVersion::v3);
}

// Tests only that the names exist, not that the files can be read or are complete. A failed lookup
// counts as absent, and a set without its vocabulary is not present.
bool AsrModels::modelsExist(const std::string& directory, AsrModelVersion version)
{
    const fs::path folder = versionFolder(directory, version);
    std::error_code error;
    bool present = true;
    for (const std::string& name : ModelNames::ASR::requiredModels())
        present = fs::exists(folder / name, error) && present;
    const bool vocabulary = fs::exists(folder / ModelNames::ASR::vocabulary, error);
    return present && vocabulary;
}

bool AsrModels::modelsExist(const std::string& directory)
{
    // The path's text only decides the version; the files are then looked for in that version's
    // folder beside the directory. A path that names no version is treated as v3.
    return modelsExist(directory, detectVersion(directory).value_or(AsrModelVersion::v3));
}

// Searches the whole path without regard to case, so a parent folder's name counts too. v2 is
// tried first and wins if both names occur.
std::optional<AsrModelVersion> AsrModels::detectVersion(const std::string& directory)
{
    auto lower = [](std::string text) {
        // Taking the character as unsigned matters: tolower is undefined for negative values,
        // which plain char can hold for non-ASCII bytes.
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return text;
    };
    const std::string path = lower(directory);
    for (AsrModelVersion version : {AsrModelVersion::v2, AsrModelVersion::v3})
        if (path.find(lower(asrModelFolderName(version))) != std::string::npos)
            return version;
    return std::nullopt;
}

std::string AsrModels::defaultCacheDirectory(AsrModelVersion version)
{
    return (fs::path(DownloadUtils::defaultModelsRoot()) / asrModelFolderName(version)).string();
}

mlrt::ModelConfiguration AsrModels::defaultConfiguration()
{
    return mlrt::ModelConfiguration{mlrt::ComputeUnits::cpuAndNeuralEngine, 0};
}

mlrt::ModelConfiguration AsrModels::optimizedConfiguration(bool)
{
    // Only the variable's presence counts, so CI=false selects the CPU as well.
    const bool ci = std::getenv("CI") != nullptr;
    return mlrt::ModelConfiguration{ci ? mlrt::ComputeUnits::cpuOnly : mlrt::ComputeUnits::cpuAndNeuralEngine, 0};
}

Result<std::map<int64_t, std::string>> AsrModels::loadVocabulary(const std::string& directory, AsrModelVersion version)
{
    const fs::path path = versionFolder(directory, version) / ModelNames::ASR::vocabulary;
    std::error_code error;
    // A missing file is told apart from an unreadable one: this gives modelNotFound with the path,
    // while readVocabulary gives loadingFailed.
    if (!fs::exists(path, error)) {
        logger().warning("Vocabulary file not found at " + path.string() +
                         ". Please ensure the vocab file is downloaded with the models.");
        return AsrModelsError{AsrModelsError::Case::modelNotFound, ModelNames::ASR::vocabulary, path.string()}.toError();
    }
    return readVocabulary(path);
}

Result<AsrModels> AsrModels::loadFolder(const std::string& folder, const std::optional<mlrt::ModelConfiguration>& configuration,
                                        AsrModelVersion version)
{
    logger().info("Loading ASR models from the folder itself: " + folder);
    // Checked before any network is loaded, so an incomplete folder fails early with the full list
    // of what it lacks.
    if (Status incomplete = checkFolder(folder))
        return *incomplete;
    const mlrt::ModelConfiguration chosen = configuration.value_or(defaultConfiguration());
    std::map<std::string, mlrt::Model> loaded;
    const std::pair<const std::string&, mlrt::ComputeUnits> specs[] = {{ModelNames::ASR::preprocessorFile, mlrt::ComputeUnits::cpuOnly},
                                                                       {ModelNames::ASR::encoderFile, chosen.computeUnits},
                                                                       {ModelNames::ASR::decoderFile, chosen.computeUnits},
                                                                       {ModelNames::ASR::jointFile, chosen.computeUnits}};
    for (const auto& [name, units] : specs) {
        const std::string path = (fs::path(folder) / name).string();
        // Goes straight to the runtime and not through DownloadUtils, which is what keeps a failed
        // load from purging or fetching anything in the caller's folder.
        auto model = mlrt::Model::load(path, {units, chosen.threadCount});
        if (!model)
            return Error{Error::Kind::modelLoad, model.error().message, 0, path};
        loaded.emplace(name, model.value());
    }
    auto vocabulary = readVocabulary(fs::path(folder) / ModelNames::ASR::vocabulary);
    if (!vocabulary)
        return vocabulary.error();
    return AsrModels{loaded.at(ModelNames::ASR::preprocessorFile), loaded.at(ModelNames::ASR::encoderFile),
                     loaded.at(ModelNames::ASR::decoderFile), loaded.at(ModelNames::ASR::jointFile), chosen,
                     std::move(vocabulary.value()), version};
}

// A model whose backend is not "CPU" but whose device text starts with "the processor (" has
// fallen back, and the first such text is returned. The preprocessor is left out because both
// loaders put it on the CPU on purpose. With no fallback, the encoder speaks for the set.
std::string AsrModels::device() const
{
    constexpr std::string_view processor = "the processor (";
    for (const mlrt::Model* model : {&encoder, &decoder, &joint})
        if (model->backendName() != "CPU" && model->device().starts_with(processor))
            return model->device();
    return encoder.device();
}

}
