#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace marlowave {

// The offline form of the diarisation tool: FILE [--models DIR] [--export OUT.json]. DIR is the folder
// holding the models, as for the online form; it is never downloaded into. Without it the default folder
// is used, and what it lacks is downloaded. Prints one line per speaker turn ("S1 0.000 4.250") and
// returns the exit status: 0 done, 1 failed, 2 bad arguments.
int runOfflineDiarize(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}
