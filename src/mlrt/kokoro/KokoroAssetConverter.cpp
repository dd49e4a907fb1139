/*
 * Rewrites a checkpoint's vocabulary and voice packs as JSON files in an output folder. The
 * vocabulary and the voices are converted independently, each creating the folder it writes to,
 * and the combined entry point runs the vocabulary first. The first failure ends the work, and
 * files written before it stay in place.
 */
#include "KokoroAssetConverter.h"

#include "KokoroVoiceFiles.h"
#include "mlrt/ConverterSupport.h"
#include "mlrt/RegularFile.h"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace fs = std::filesystem;

namespace mlrt {
namespace {

// 1 MiB, or 1048576 bytes, the limit handed to the reader of config.json.
constexpr std::uintmax_t maxConfigBytes = 1u << 20;

// Missing parent folders are created too, and a folder that already exists counts as success.
Status createFolder(const fs::path& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return Error{Error::Code::ioFailed, "Could not create " + folder.string() + ": " + error.message()};
    return {};
}

}

Status KokoroAssetConverter::convertVocabulary(const std::string& configPath, const std::string& outputFolder)
{
    const Result<std::string> text = RegularFile::read(configPath, maxConfigBytes);
    if (!text)
        return text.error();
    // The false argument turns parse exceptions off; malformed text gives a discarded value, which
    // the next check catches.
    const nlohmann::json config = nlohmann::json::parse(text.value(), nullptr, false);
    if (config.is_discarded() || !config.is_object() || !config.contains("vocab") || !config["vocab"].is_object())
        return Error{Error::Code::corruptFile, configPath + " has no \"vocab\" object"};
    nlohmann::json vocab = nlohmann::json::object();
    for (const auto& [token, id] : config["vocab"].items()) {
        // Negative, fractional and quoted ids fail the type test. The limit is the largest int32,
        // so 2147483647 passes and 2147483648 is refused.
        if (!id.is_number_unsigned() || id.get<std::uint64_t>() > 0x7fffffff)
            return Error{Error::Code::corruptFile, configPath + ": the id of \"" + token + "\" is not a token id"};
        vocab[token] = id;
    }
    if (Status created = createFolder(outputFolder); !created)
        return created;
    return ConverterSupport::writeText((fs::path(outputFolder) / "vocab_index.json").string(), nlohmann::json{{"vocab", vocab}}.dump());
}

Status KokoroAssetConverter::convertVoices(const std::string& voicesFolder, const std::string& outputFolder)
{
    const fs::path target = fs::path(outputFolder) / "voices";
    if (Status created = createFolder(target); !created)
        return created;
    std::error_code error;
    // If the folder can't be opened, the iterator equals the end, the loop body is skipped and the
    // error is reported below it. A folder without voice packs succeeds.
    for (const auto& entry : fs::directory_iterator(voicesFolder, error)) {
        const fs::path path = entry.path();
        const std::string extension = path.extension().string();
        // The comparison is case-sensitive, so "x.PT" is skipped like any unrelated file.
        if (extension != ".pt" && extension != ".bin")
            continue;
        const std::string voice = path.stem().string();
        // The stem becomes the output file's name, so it is checked before anything is read; one
        // bad name stops the whole conversion.
        if (!KokoroVoiceFiles::isValidVoiceId(voice))
            return Error{Error::Code::invalidModel, "Voice file name is not a voice id: " + path.filename().string()};
        const Result<std::vector<float>> rows =
            extension == ".pt" ? KokoroVoiceFiles::readTensor(path.string()) : KokoroVoiceFiles::readRaw(path.string());
        if (!rows)
            return rows.error();
        if (Status written = ConverterSupport::writeText((target / (voice + ".json")).string(), KokoroVoiceFiles::toJson(rows.value()));
            !written)
            return written;
    }
    if (error)
        return Error{Error::Code::fileNotFound, "Could not list " + voicesFolder + ": " + error.message()};
    return {};
}

Status KokoroAssetConverter::convert(const std::string& sourceFolder, const std::string& outputFolder)
{
    if (Status vocabulary = convertVocabulary((fs::path(sourceFolder) / "config.json").string(), outputFolder); !vocabulary)
        return vocabulary;
    return convertVoices((fs::path(sourceFolder) / "voices").string(), outputFolder);
}

}
