#include "SpeakerDatabaseFile.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace marlowave::SpeakerDatabaseFile {

namespace {

Error readError(const std::string& path, const std::string& reason)
{
    return Error{Error::Kind::decoding, "Cannot read the speaker database " + path + ": " + reason, 0, path};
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
    const nlohmann::json parsed = nlohmann::json::parse(text.str(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array())
        return readError(path, "it is not a JSON array of speakers");
    std::vector<SpeakerManager::SpeakerPointer> speakers;
    for (std::size_t i = 0; i < parsed.size(); ++i) {
        auto speaker = Speaker::fromJson(parsed[i].dump());
        if (!speaker)
            return readError(path, "speaker " + std::to_string(i + 1) + ": " + speaker.error().message);
        speakers.push_back(speaker.value());
    }
    return speakers;
}

Status save(const std::string& path, const SpeakerManager& database)
{
    nlohmann::json speakers = nlohmann::json::array();
    for (const auto& [id, speaker] : database.getAllSpeakers())
        speakers.push_back(nlohmann::json::parse(speaker->toJson()));
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << speakers.dump(2) << "\n";
        if (!out.flush())
            return Error{Error::Kind::fileSystem, "Cannot write the speaker database " + temporary, 0, temporary};
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, error);
        return Error{Error::Kind::fileSystem, "Cannot replace the speaker database " + path, 0, path};
    }
    return std::nullopt;
}

}
