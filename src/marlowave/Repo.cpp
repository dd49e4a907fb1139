/*
 * Maps each repository to its hub id and derives the other names from that id. repoRawValue is the
 * single source: the reverse lookup, the short name and the remote path all go through it, so a
 * new enum value needs a case there and an entry in allRepos.
 */
#include "Repo.h"

namespace marlowave {

std::string_view repoRawValue(Repo repo)
{
    switch (repo) {
    case Repo::vad: return "Kestrelin/silero-vad-coreml";
    case Repo::parakeet: return "Kestrelin/parakeet-tdt-0.6b-v3-coreml";
    case Repo::parakeetV2: return "Kestrelin/parakeet-tdt-0.6b-v2-coreml";
    case Repo::diarizer: return "Kestrelin/speaker-diarization-coreml";
    case Repo::kokoro: return "Kestrelin/kokoro-82m-coreml";
    }
    // Reached only by a value outside the enumerators.
    return {};
}

std::optional<Repo> repoFromRawValue(std::string_view rawValue)
{
    for (Repo repo : allRepos) {
        if (repoRawValue(repo) == rawValue)
            return repo;
    }
    return std::nullopt;
}

std::string repoName(Repo repo)
{
    const std::string_view id = repoRawValue(repo);
    // An id without a slash would come back whole, since npos + 1 wraps to 0.
    return std::string(id.substr(id.find('/') + 1));
}

std::string repoRemotePath(Repo repo)
{
    return "Kestrelin/" + repoName(repo);
}

std::string repoFolderName(Repo repo)
{
    // Kokoro's folder drops the "-82m-coreml" ending of its hub name.
    return repo == Repo::kokoro ? "kokoro" : repoName(repo);
}

}
