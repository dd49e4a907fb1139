#pragma once

#include "Result.h"

#include <string>
#include <vector>

namespace marlowave {

// A models folder named by the user: the diariser repository's folder itself, as the downloader makes
// it. It is only read, so it must already hold what a diariser loads.
namespace DiarizerModelFolder {

// Nothing when the folder holds every name; otherwise which of them it lacks, or that it holds none.
Status check(const std::string& folder, const std::vector<std::string>& names);

}

}
