#pragma once

#include "Result.h"

#include <string>
#include <vector>

namespace marlowave {

// The diariser repository is made on this machine: its networks' public checkpoints are fetched from
// the projects that trained them and converted into the repository's model folders.
namespace DiarizerSources {

struct Source {
    std::string repository;  // hub id
    std::string path;        // file inside it
    std::string localName;   // name while it waits for conversion
    bool gated = false;      // the hub wants a token whose account accepted the repository's conditions
};

const std::vector<Source>& sources();
// Fetches every source into a working folder inside `folder`, converts them into `folder` and removes
// the working folder. A gated source the hub refuses fails with the page whose conditions to accept.
Status fetchAndConvert(const std::string& folder);

}

}
