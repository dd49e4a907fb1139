#pragma once

#include "RepoConversion.h"

#include <optional>
#include <string>
#include <vector>

namespace marlowave {

// The diariser repository is made on this machine: its networks' public checkpoints are fetched from
// the projects that trained them and converted into the repository's model folders. The online set
// (segmentation and speaker embedding, which also give the offline diariser its segmentation, filter
// bank and embedding models) is made on its own; the PLDA files only the offline diariser reads are
// added when it asks for them.
namespace DiarizerSources {

// Every source of both sets.
const std::vector<RepoConversion::Source>& sources();
// The conversion that makes the repository folder: both sets for the variant "offline", else the online set.
const RepoConversion& conversion(const std::optional<std::string>& variant);
// Adds the offline-only models to a repository folder in `directory` made without them; nothing when
// there is no such folder or it is complete.
Status addOfflineModels(const std::string& directory);

}

}
