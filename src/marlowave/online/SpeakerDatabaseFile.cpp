#include "SpeakerDatabaseFile.h"

#include "marlowave/speakers/SpeakerRecordReader.h"
#include "marlowave/tts/CappedFile.h"

#include <mlrt/FileReplacement.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

namespace marlowave::SpeakerDatabaseFile {

namespace {

Error readError(const std::string& path, const std::string& reason)
{
    return Error{Error::Kind::decoding, "Cannot read the speaker database " + path + ": " + reason, 0, path};
}

Error missing(const std::string& path)
{
    return Error{Error::Kind::fileNoSuchFile, "No speaker database at " + path, 0, path};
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

}

Result<std::vector<SpeakerManager::SpeakerPointer>> load(const std::string& path)
{
    const Result<std::string> text = CappedFile::read(path, maxBytes);
    if (!text && text.error().kind == Error::Kind::fileNoSuchFile)
        return missing(path);
    if (!text)
        return readError(path, text.error().message);
    std::vector<SpeakerManager::SpeakerPointer> speakers;
    std::map<std::string, std::size_t> positions;
    const auto keep = [&](SpeakerManager::SpeakerPointer speaker) -> std::optional<std::string> {
        const std::size_t position = speakers.size() + 1;
        const std::string record = "speaker " + std::to_string(position);
        const std::string& id = speaker->id();
        if (const auto [first, added] = positions.emplace(id, position); !added)
            return record + " repeats the id " + id + " of speaker " + std::to_string(first->second);
        if (const auto reason = unfit(*speaker))
            return record + " (id " + id + ") " + *reason;
        speakers.push_back(std::move(speaker));
        return std::nullopt;
    };
    if (const auto refused = SpeakerRecordReader::readArray(text.value(), keep))
        return readError(path, *refused);
    return speakers;
}

Status present(const std::string& path)
{
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored))
        return missing(path);
    return std::nullopt;
}

Result<std::shared_ptr<FileLock>> lock(const std::string& path, std::ostream& err)
{
    return FileLock::acquire(path + ".lock",
                             [&] { err << "Waiting for another change of " << path << " to finish" << std::endl; });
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
