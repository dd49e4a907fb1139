#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The two whisper.cpp builds the bench build makes from the pinned source (bench/CMakeLists.txt), each with
// its own whisper-cli, parakeet-cli and shared libraries in one folder.
struct WhisperCppPeerBuild {
    const char* name;
    std::string folder;

    std::string tool(const char* program) const { return folder + "/" + program; }
    std::string library() const { return folder + "/libwhisper.so"; }
    bool built() const { return std::filesystem::exists(tool("whisper-cli")); }
};

inline std::vector<WhisperCppPeerBuild> whisperCppPeerBuilds()
{
    return {{"upstream defaults", SCRIVORA_PEER_UPSTREAM_DEFAULTS}, {"like ours", SCRIVORA_PEER_LIKE_OURS}};
}
