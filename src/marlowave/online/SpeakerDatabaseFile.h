#pragma once

#include "marlowave/Result.h"
#include "marlowave/speakers/SpeakerManager.h"

#include <string>
#include <vector>

namespace marlowave {

// A speaker database kept between runs: a JSON array of speaker records, as Speaker::toJson writes them.
namespace SpeakerDatabaseFile {

// The speakers in the file; a missing file is an error, an empty array no speakers.
Result<std::vector<SpeakerManager::SpeakerPointer>> load(const std::string& path);
// Every speaker of the database, sorted by id, written to a temporary file that then replaces the file.
Status save(const std::string& path, const SpeakerManager& database);

}

}
