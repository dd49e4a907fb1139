#pragma once

#include "marlowave/Result.h"
#include "marlowave/speakers/SpeakerManager.h"

#include <string>
#include <vector>

namespace marlowave {

// A speaker database kept between runs: a JSON array of speaker records, as Speaker::toJson writes them.
namespace SpeakerDatabaseFile {

// The speakers in the file; a missing file is an error, an empty array no speakers. A file holding a
// record the database cannot hold (unreadable, a repeated id, a print of the wrong length, a value that
// is not finite) is refused whole, naming the record.
Result<std::vector<SpeakerManager::SpeakerPointer>> load(const std::string& path);
// Every speaker of the database, sorted by id, in the field order Speaker::toJson gives, replacing the
// file whole. A speaker that load would refuse leaves the file as it was.
Status save(const std::string& path, const SpeakerManager& database);

}

}
