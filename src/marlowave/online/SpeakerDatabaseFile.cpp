#include "SpeakerDatabaseFile.h"

#include "CappedFileBuffer.h"
#include "marlowave/speakers/SpeakerRecordReader.h"

#include <mlrt/FileReplacement.h>
#include <mlrt/RegularFile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <istream>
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

// Why a voice print cannot be saved, or nothing; `print` names it. A history print of another length
// would also make the average of the history, the speaker's next print, one that no save takes.
std::optional<std::string> unfitPrint(const std::vector<float>& values, const std::string& print)
{
    if (values.size() != SpeakerManager::embeddingSize)
        return "has " + print + " of " + std::to_string(values.size()) + " values, not " +
               std::to_string(SpeakerManager::embeddingSize);
    if (!std::all_of(values.begin(), values.end(), [](float value) { return std::isfinite(value); }))
        return "has " + print + " holding a value that is not a finite number";
    return std::nullopt;
}

// Why the database cannot hold the speaker as it stands, or nothing when it can.
std::optional<std::string> unfit(const Speaker& speaker)
{
    if (auto reason = unfitPrint(speaker.currentEmbedding(), "a voice print"))
        return reason;
    if (!std::isfinite(speaker.duration()))
        return "has a speech duration that is not a finite number";
    for (const RawEmbedding& entry : speaker.rawEmbeddings())
        if (auto reason = unfitPrint(entry.embedding, "a history print (segment " + entry.segmentId + ")"))
            return reason;
    return std::nullopt;
}

// A record laid out as an item of the file's array: every line one level further in.
std::string asItem(const std::string& record)
{
    std::string item = "  ";
    item.reserve(record.size() + record.size() / 4);
    for (const char c : record) {
        item += c;
        if (c == '\n')
            item += "  ";
    }
    return item;
}

}

Result<std::vector<SpeakerManager::SpeakerPointer>> load(const std::string& path)
{
    mlrt::Result<mlrt::RegularFile> file = mlrt::RegularFile::open(path);
    if (!file && file.error().code == mlrt::Error::Code::fileNotFound)
        return missing(path);
    if (!file)
        return readError(path, file.error().message);
    if (file.value().size() > maxBytes)
        return readError(path, CappedFileBuffer::tooLarge(path, maxBytes));
    // Parsed as it is read, so the text is never held beside the speakers.
    CappedFileBuffer buffer(std::move(file.value()), path, maxBytes);
    std::istream text(&buffer);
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
    const std::optional<std::string> refused = SpeakerRecordReader::readArray(text, keep);
    if (buffer.failure())
        return readError(path, *buffer.failure());
    if (refused)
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

// Written a record at a time, so no more than one record's text is held at once; the layout is that of
// the whole array dumped with an indent of two.
Status save(const std::string& path, const SpeakerManager& database)
{
    mlrt::Result<mlrt::FileReplacement> replacement = mlrt::FileReplacement::begin(path);
    if (!replacement)
        return Error{Error::Kind::fileSystem, replacement.error().message, 0, path};
    const std::map<std::string, SpeakerManager::SpeakerPointer> speakers = database.getAllSpeakers();
    const char* separator = "[\n";
    for (const auto& [id, speaker] : speakers) {
        if (const auto reason = unfit(*speaker))
            return saveError(path, "speaker " + id + " " + *reason + "; the file is left as it was");
        if (mlrt::Status written = replacement.value().write(separator + asItem(speaker->toJson(2))); !written)
            return Error{Error::Kind::fileSystem, written.error().message, 0, path};
        separator = ",\n";
    }
    if (mlrt::Status written = replacement.value().write(speakers.empty() ? "[]\n" : "\n]\n"); !written)
        return Error{Error::Kind::fileSystem, written.error().message, 0, path};
    if (mlrt::Status committed = replacement.value().commit(); !committed)
        return Error{Error::Kind::fileSystem, committed.error().message, 0, path};
    return std::nullopt;
}

}
