#pragma once

#include "Result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace marlowave {

// A repository folder made on this machine, because no hub publishes its models in this runtime's
// format: files fetched from the hub repositories that do publish them, converted into the folder.
struct RepoConversion {
    struct Source {
        std::string repository;             // hub id
        std::string path;                   // file inside it
        std::string localName;              // name while it waits for conversion
        bool gated = false;                 // the hub wants a token whose account accepted the repository's conditions
        std::optional<std::string> sha256;  // the file's pinned digest, checked after the transfer; without one,
                                            // the digest the hub's listing at the revision gives
        std::optional<std::int64_t> size;   // the file's pinned size: the transfer stops past it and must meet it
        std::string revision = "main";      // a pinned commit, so a later upload cannot change what is fetched
    };
    using Converter = std::function<Status(const std::string& work, const std::string& folder)>;

    std::vector<Source> sources;
    Converter convert;               // the fetched files in `work` into the models of `folder`
    std::string readme;              // README.txt of the folder, when not empty
    std::string unavailableReason;   // set when no source exists: the download fails with it

    // Fetches every source into a working folder inside `folder`, converts them into `folder`, removes
    // the working folder and writes the README. A gated source the hub refuses fails with the page
    // whose conditions to accept.
    Status fetchAndConvert(const std::string& folder) const;
};

}
