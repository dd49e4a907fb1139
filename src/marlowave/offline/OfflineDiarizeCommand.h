#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace marlowave {

// The offline form of the diarisation tool: FILE --models DIR [--export OUT.json]. Prints one line per
// speaker turn ("S1 0.000 4.250") and returns the exit status: 0 done, 1 failed, 2 bad arguments.
int runOfflineDiarize(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

}
