#pragma once

#include "marlowave/FileLock.h"
#include "marlowave/Result.h"
#include "marlowave/speakers/SpeakerManager.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace marlowave {

// A speaker database kept between runs: a JSON array of speaker records, as Speaker::toJson writes them.
namespace SpeakerDatabaseFile {

// A speaker with a full history of 50 prints is about 420 KB as saved, one with none about 8 KB: the cap
// holds some 2,500 speakers that were each heard at length, or 130,000 that were not.
constexpr std::uint64_t maxBytes = std::uint64_t(1) << 30;

// The speakers in the file; a missing file is an error, an empty array no speakers, and a file that is not
// a regular one or is larger than maxBytes is refused. A file holding a record the database cannot save
// (unreadable, a repeated id, a print of its own or of its history of the wrong length, a value that is
// not finite) is refused whole, naming the record and the field. The text is parsed as it is read.
Result<std::vector<SpeakerManager::SpeakerPointer>> load(const std::string& path);
// Every speaker of the database, sorted by id, in the field order Speaker::toJson gives, replacing the
// file whole; written a record at a time. A speaker that load would refuse leaves the file as it was.
Status save(const std::string& path, const SpeakerManager& database);
// Nothing when there is a file at path, else the error load gives for a missing one.
Status present(const std::string& path);
// Held from reading the database to saving it, so two changes at once never lose one: a lock on PATH.lock,
// since the database itself is replaced whole. While another holder makes it wait, `err` is told so.
Result<std::shared_ptr<FileLock>> lock(const std::string& path, std::ostream& err);

}

}
