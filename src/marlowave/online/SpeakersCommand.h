#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace marlowave {

// The speaker-database form of the diarisation tool: FILE.json followed by one operation on the saved
// database (list, merge, remove, prune, reassign, permanent, revoke, import, reset). Changes are written
// back to the file. Returns the exit
// status: 0 done, 1 failed, 2 bad arguments.
int runSpeakersCommand(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}
