#pragma once

#include "DownloadUtils.h"
#include "Repo.h"
#include "RepoConversion.h"
#include "Result.h"

#include <cstdint>
#include <optional>
#include <string>

namespace marlowave {

// Where a repository's models come from on this system: no hub publishes them in this runtime's format,
// so a file the whisper.cpp project publishes is fetched and converted here. One line per repository.
struct PublishedModel {
    Repo repo;
    std::string hubRepository;           // the hub id of the publishing repository
    std::string fileName;                // the file in it
    std::optional<std::string> sha256;   // the file's pinned digest, checked after the transfer
    std::optional<std::int64_t> size;    // the file's pinned size
    std::string revision;                // the pinned commit of the publishing repository
    std::string converter;               // the mlrt converter that turns the file into the model folders
    std::string readme;                  // README.txt of the repository folder: which weights it holds
    std::string unavailableReason;       // set when no source exists: the download fails with it
};

namespace PublishedModels {

const PublishedModel* find(Repo repo);
// Replaces a repository's pinned revision, digest and size. Tests that serve generated files pin those;
// nothing may download meanwhile.
void repin(Repo repo, std::string revision, std::optional<std::string> sha256, std::optional<std::int64_t> size);
// The file, its converter and the README, as the downloader makes the repository folder from them.
RepoConversion conversion(const PublishedModel& model);
// DownloadUtils::loadModels for a repository made from a published file: when its folder under
// `directory` is missing, it is fetched and converted through a staging folder, then the named models
// are loaded from it.
Result<DownloadUtils::ModelMap> loadModels(const PublishedModel& model, const std::vector<std::string>& modelNames,
                                           const std::string& directory, const mlrt::ModelConfiguration& configuration);

}

}
