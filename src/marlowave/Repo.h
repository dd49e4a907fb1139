#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace marlowave {

// The package's model repositories on the hub.
enum class Repo { vad, parakeet, parakeetV2, diarizer, kokoro };

inline constexpr std::array<Repo, 5> allRepos{Repo::vad, Repo::parakeet, Repo::parakeetV2, Repo::diarizer, Repo::kokoro};

// The hub id, owner and name joined by "/".
std::string_view repoRawValue(Repo repo);
// Exact, case-sensitive match of one of the hub ids.
std::optional<Repo> repoFromRawValue(std::string_view rawValue);
std::string repoName(Repo repo);
// The form that goes into hub addresses; always the hub id.
std::string repoRemotePath(Repo repo);
// The local folder under the models root.
std::string repoFolderName(Repo repo);

}
