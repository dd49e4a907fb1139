#pragma once

#include "marlowave/PublishedModels.h"

#include <mlrt/FileDigest.h>

#include <filesystem>
#include <string>

// The fake hub serves generated files in place of the published ones: for one test, a repository's pin
// names the generated file (revision "main", its digest and size), and the published pin comes back after.
class ScopedPin {
public:
    ScopedPin(marlowave::Repo repo, const std::string& servedFile) : m_repo(repo), m_saved(*marlowave::PublishedModels::find(repo))
    {
        auto digest = mlrt::sha256OfFile(servedFile);
        marlowave::PublishedModels::repin(repo, "main", digest ? std::optional<std::string>(digest.value()) : std::nullopt,
                                          static_cast<std::int64_t>(std::filesystem::file_size(servedFile)));
    }
    ~ScopedPin() { marlowave::PublishedModels::repin(m_repo, m_saved.revision, m_saved.sha256, m_saved.size); }
    ScopedPin(const ScopedPin&) = delete;
    ScopedPin& operator=(const ScopedPin&) = delete;

private:
    marlowave::Repo m_repo;
    marlowave::PublishedModel m_saved;
};
