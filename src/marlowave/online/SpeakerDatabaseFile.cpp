#include "SpeakerDatabaseFile.h"

#include <mlrt/FileReplacement.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace marlowave::SpeakerDatabaseFile {

namespace {

// A speaker record nests five levels deep; far deeper input is refused before it can exhaust the stack.
constexpr int maxDepth = 32;

struct TooDeep {};

Error readError(const std::string& path, const std::string& reason)
{
    return Error{Error::Kind::decoding, "Cannot read the speaker database " + path + ": " + reason, 0, path};
}

Error saveError(const std::string& path, const std::string& reason)
{
    return Error{Error::Kind::fileSystem, "Cannot save the speaker database " + path + ": " + reason, 0, path};
}

bool allFinite(const std::vector<float>& values)
{
    return std::all_of(values.begin(), values.end(), [](float value) { return std::isfinite(value); });
}

// Why the database cannot hold the speaker as it stands, or nothing when it can.
std::optional<std::string> unfit(const Speaker& speaker)
{
    const std::vector<float> print = speaker.currentEmbedding();
    if (print.size() != SpeakerManager::embeddingSize)
        return "has a voice print of " + std::to_string(print.size()) + " values, not " +
               std::to_string(SpeakerManager::embeddingSize);
    if (!allFinite(print))
        return "has a voice print holding a value that is not a finite number";
    if (!std::isfinite(speaker.duration()))
        return "has a speech duration that is not a finite number";
    for (const RawEmbedding& entry : speaker.rawEmbeddings())
        if (!allFinite(entry.embedding))
            return "has a history print (segment " + entry.segmentId + ") holding a value that is not a finite number";
    return std::nullopt;
}

Result<nlohmann::json> parse(const std::string& path, const std::string& text)
{
    const auto depthLimit = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (depth > maxDepth)
            throw TooDeep{};
        return true;
    };
    try {
        nlohmann::json parsed = nlohmann::json::parse(text, depthLimit, false);
        if (parsed.is_discarded() || !parsed.is_array())
            return readError(path, "it is not a JSON array of speakers");
        return parsed;
    } catch (const TooDeep&) {
        return readError(path, "it nests deeper than " + std::to_string(maxDepth) + " levels");
    }
}

}

Result<std::vector<SpeakerManager::SpeakerPointer>> load(const std::string& path)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        return Error{Error::Kind::fileNoSuchFile, "No speaker database at " + path, 0, path};
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in && !in.eof())
        return readError(path, "the file cannot be read");
    const Result<nlohmann::json> file = parse(path, text.str());
    if (!file)
        return file.error();
    const nlohmann::json& parsed = file.value();
    std::vector<SpeakerManager::SpeakerPointer> speakers;
    std::map<std::string, std::size_t> positions;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        const std::string record = "speaker " + std::to_string(i + 1);
        auto speaker = Speaker::fromJson(parsed[i].dump());
        if (!speaker)
            return readError(path, record + ": " + speaker.error().message);
        const std::string& id = speaker.value()->id();
        if (const auto [first, added] = positions.emplace(id, i + 1); !added)
            return readError(path, record + " repeats the id " + id + " of speaker " + std::to_string(first->second));
        if (const auto reason = unfit(*speaker.value()))
            return readError(path, record + " (id " + id + ") " + *reason);
        speakers.push_back(speaker.value());
    }
    return speakers;
}

Status save(const std::string& path, const SpeakerManager& database)
{
    nlohmann::ordered_json speakers = nlohmann::ordered_json::array();
    for (const auto& [id, speaker] : database.getAllSpeakers()) {
        if (const auto reason = unfit(*speaker))
            return saveError(path, "speaker " + id + " " + *reason + "; the file is left as it was");
        speakers.push_back(nlohmann::ordered_json::parse(speaker->toJson()));
    }
    if (mlrt::Status written = mlrt::replaceFile(path, speakers.dump(2) + "\n"); !written)
        return Error{Error::Kind::fileSystem, written.error().message, 0, path};
    return std::nullopt;
}

}
