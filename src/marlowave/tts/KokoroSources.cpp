/*
 * Fetches the Kokoro checkpoint files and the two English dictionaries and turns them into the
 * files the synthesiser loads. The makers of the lexicon, the vocabulary and one voice follow the
 * same path: make a fresh work folder, transfer into it, check the pins, convert, then remove the
 * folder whether or not a step failed. A Status that holds a value is an error, so a step runs
 * just while the status is still empty. The conversion of the whole checkpoint gets its sources
 * already fetched and ends by calling makeLexicon, which fetches the dictionaries itself.
 */
#include "KokoroSources.h"

#include "LexiconConversion.h"
#include "marlowave/DownloadUtils.h"
#include "marlowave/ListedDigest.h"
#include "marlowave/ModelRegistry.h"
#include "marlowave/UrlParts.h"

#include <mlrt/kokoro/KokoroAssetConverter.h>
#include <mlrt/kokoro/KokoroConverter.h>
#include <mlrt/kokoro/KokoroVoiceFiles.h>

#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace fs = std::filesystem;

namespace marlowave::KokoroSources {
namespace {

const std::string defaultVoiceFile = "voices/af_heart.pt";
// The order matters: makeLexicon passes entry 0 and entry 1 to the lexicon conversion as its first
// and second source.
const std::vector<std::string> dictionaries{"us_gold.json", "us_silver.json"};

bool publishedHub()
{
    // Another endpoint makes this false, which turns the pins off for the hub's files.
    return ModelRegistry::baseURL() == ModelRegistry::defaultEndpoint;
}

bool publishedDictionaries()
{
    // An empty variable counts as unset, the same rule as in dictionaryURL(), so the pins are
    // skipped when the address comes from the environment.
    const char* value = std::getenv(dictionaryURLVariable);
    return !value || !*value;
}

Error converted(const mlrt::Error& error, const std::string& what)
{
    return Error{Error::Kind::fileReadCorruptFile, "Could not convert " + what + ": " + error.message};
}

Status checkPins(const fs::path& work, const std::vector<std::string>& files, bool published)
{
    if (!published)
        return std::nullopt;
    // Stops at the first file that fails, so the error names that file and later ones are not
    // looked at.
    for (const std::string& file : files)
        if (Status failed = checkPin(file, (work / file).string()))
            return failed;
    return std::nullopt;
}

Result<fs::path> makeWorkFolder(const fs::path& folder, const std::string& name)
{
    const fs::path work = folder / name;
    std::error_code error;
    // Clears what an interrupted run may have left. The code tested below is that of
    // create_directories, which sets it anew.
    fs::remove_all(work, error);
    fs::create_directories(work, error);
    if (error)
        return Error{Error::Kind::fileSystem, "Could not create " + work.string() + ": " + error.message(), 0, work.string()};
    return work;
}

Status fetchFromHub(const std::string& file, const fs::path& work)
{
    // Asking for the fixed revision keeps the content in step with the pins, even when the
    // repository moves on.
    const Result<std::string> url = ModelRegistry::resolveModelURL(repository, file, revision);
    if (!url)
        return url.error();
    DownloadUtils::logger().info("Downloading " + file + " from " + repository);
    const std::string path = (work / file).string();
    if (Status failed = DownloadUtils::transferFile(url.value(), path, {}, DownloadUtils::fileTimeoutSeconds))
        return failed;
    // Runs whatever the endpoint is, unlike the pins, which callers check afterwards and just for
    // the published hub.
    return ListedDigest::check(repository, revision, file, path);
}

// The dictionaries' host is not the hub: the request carries no token, whatever the environment holds.
Status fetchDictionary(const std::string& name, const fs::path& work)
{
    const std::string url = dictionaryURL() + "/" + name;
    const std::optional<UrlParts> parts = UrlParts::parse(url);
    if (!parts)
        return Error{Error::Kind::invalidURL, "Invalid URL construction: " + url};
    // Plain http passes just for a loopback host, so a local test server works while a remote one
    // needs https.
    if (parts->scheme != "https" && !parts->isLoopback())
        return Error{Error::Kind::insecureURL, "Refusing a plain-http dictionary address: " + url};
    DownloadUtils::logger().info("Downloading " + name + " from " + url);
    const fs::path path = work / name;
    const Result<HttpResponse> response =
        DownloadUtils::sharedSession().download(url, path.string(), DownloadUtils::fileTimeoutSeconds, {}, {"Accept: application/json"});
    if (!response)
        return response.error();
    // A reply with another status still arrives as a value, so it is tested apart from the
    // transfer error above.
    if (response.value().statusCode != 200)
        return HttpSession::statusError(response.value(), url, name, "The dictionary server");
    return std::nullopt;
}

Status convertCheckpoint(const std::string& work, const std::string& folder)
{
    // Checked before the conversion, so a file of the wrong size is refused before the converter
    // parses it.
    if (Status failed = checkPins(work, {"config.json", checkpointFile, defaultVoiceFile}, publishedHub()))
        return failed;
    DownloadUtils::logger().info("Converting " + checkpointFile + " into the Kokoro models");
    // mlrt::Status reads the other way round from Status: true means success, hence the negation
    // here.
    if (const mlrt::Status status = mlrt::KokoroConverter::convert((fs::path(work) / checkpointFile).string(), folder); !status)
        return converted(status.error(), checkpointFile);
    return makeLexicon(folder);
}

}

const std::vector<Pin>& pins()
{
    // The checkpoint's files are pinned by size with an empty digest, the dictionaries by digest
    // with -1 as size; checkPin skips whichever half is absent.
    static const std::vector<Pin> table{
        {"config.json", 2351, ""},
        {checkpointFile, 327212226, ""},
        {defaultVoiceFile, 523425, ""},
        {"us_gold.json", -1, "dc414872a49a28ae6c141463d502fd945f3b2fde040484fdc47d00cc4612686f"},
        {"us_silver.json", -1, "de8f67be911bb6c659187b4a65fd966b6a30e56350e0f790d763210b053ac475"},
    };
    return table;
}

Status checkPin(const std::string& file, const std::string& path)
{
    for (const Pin& pin : pins()) {
        if (pin.file != file)
            continue;
        std::error_code error;
        // On failure file_size returns the largest unsigned value, so the error is tested before
        // the size is used.
        const auto size = static_cast<std::int64_t>(fs::file_size(path, error));
        if (error)
            return Error{Error::Kind::fileNoSuchFile, "Could not read " + path + ": " + error.message(), 0, path};
        // For example, a config.json of 2350 bytes fails here with "got 2350 bytes, expected
        // 2351".
        if (pin.bytes >= 0 && size != pin.bytes)
            return Error{Error::Kind::integrity, "Size mismatch for " + file + ": got " + std::to_string(size) + " bytes, expected "
                                                     + std::to_string(pin.bytes)};
        if (pin.sha256.empty())
            return std::nullopt;
        return ListedDigest::verify(mlrt::HubDigest{mlrt::HubDigest::Kind::sha256, pin.sha256, "its pinned digest"}, path, file);
    }
    return std::nullopt;
}

std::string dictionaryURL()
{
    const char* value = std::getenv(dictionaryURLVariable);
    return value && *value ? std::string(value) : defaultDictionaryURL;
}

const RepoConversion& conversion()
{
    // Each source names the fixed revision, which is what lets convertCheckpoint hold the fetched
    // files against the pins.
    static const RepoConversion kokoro{
        {
            {repository, "config.json", "config.json", false, std::nullopt, std::nullopt, revision},
            {repository, checkpointFile, checkpointFile, false, std::nullopt, std::nullopt, revision},
            {repository, defaultVoiceFile, defaultVoiceFile, false, std::nullopt, std::nullopt, revision},
        },
        convertCheckpoint,
        "The Kokoro models, vocabulary and voices were converted on this machine from the checkpoint " + repository
            + " (Apache-2.0; its files as published at revision " + revision + "); the lexicon from misaki's English "
            "dictionaries (hexgrad/misaki at " + dictionaryCommit + ", Apache-2.0).\n",
        ""};
    return kokoro;
}

Status makeLexicon(const std::string& folder)
{
    const Result<fs::path> work = makeWorkFolder(folder, ".lexicon-sources");
    if (!work)
        return work.error();
    Status result;
    // The assignment inside the condition keeps the error: the loop ends at the first failed
    // transfer and the two steps below are skipped.
    for (const std::string& name : dictionaries)
        if ((result = fetchDictionary(name, work.value())))
            break;
    if (!result)
        result = checkPins(work.value(), dictionaries, publishedDictionaries());
    if (!result) {
        DownloadUtils::logger().info("Converting the dictionaries into the lexicon");
        result = LexiconConversion::convert((work.value() / dictionaries[0]).string(), (work.value() / dictionaries[1]).string(),
                                            (fs::path(folder) / "us_lexicon_cache.json").string());
    }
    std::error_code ignored;
    // The removal has an error code of its own, so a failed clean-up does not replace the result
    // of the work.
    fs::remove_all(work.value(), ignored);
    return result;
}

Status makeVocabulary(const std::string& folder)
{
    const Result<fs::path> work = makeWorkFolder(folder, ".vocabulary-sources");
    if (!work)
        return work.error();
    // Just config.json is needed, so a folder that lost its vocabulary is mended without
    // transferring the checkpoint again.
    Status result = fetchFromHub("config.json", work.value());
    if (!result)
        result = checkPins(work.value(), {"config.json"}, publishedHub());
    if (!result) {
        const mlrt::Status status = mlrt::KokoroAssetConverter::convertVocabulary((work.value() / "config.json").string(), folder);
        if (!status)
            result = converted(status.error(), "config.json");
    }
    std::error_code ignored;
    fs::remove_all(work.value(), ignored);
    return result;
}

Result<std::string> voiceJson(const std::string& voice)
{
    // The process id in the name keeps apart two processes that fetch the same voice at once.
    const fs::path work = fs::temp_directory_path() / ("kokoro-voice-" + std::to_string(::getpid()) + "-" + voice);
    // makeWorkFolder joins parent and name again, so the folder it makes is `work` itself and the
    // steps below can use either.
    const Result<fs::path> folder = makeWorkFolder(work.parent_path(), work.filename().string());
    if (!folder)
        return folder.error();
    const std::string file = "voices/" + voice + ".pt";
    Status failed = fetchFromHub(file, work);
    if (!failed)
        failed = checkPins(work, {file}, publishedHub());
    // The empty string is a placeholder that the conversion below replaces; after a failed
    // transfer or pin check the error stands instead.
    Result<std::string> json = failed ? Result<std::string>(*failed) : Result<std::string>(std::string());
    if (!failed) {
        const mlrt::Result<std::vector<float>> rows = mlrt::KokoroVoiceFiles::readTensor((work / file).string());
        json = rows ? Result<std::string>(mlrt::KokoroVoiceFiles::toJson(rows.value()))
                    : Result<std::string>(converted(rows.error(), file));
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);
    return json;
}

}
