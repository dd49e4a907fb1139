#pragma once

#include "RepoConversion.h"

#include <vector>

namespace marlowave {

// The diariser repository is made on this machine: its networks' public checkpoints are fetched from
// the projects that trained them and converted into the repository's model folders.
namespace DiarizerSources {

const std::vector<RepoConversion::Source>& sources();
const RepoConversion& conversion();

}

}
