#pragma once

#include "mlrt/diarisation/DiarisationConverter.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

// Random diarisation networks for the benchmarks: an export script writes their checkpoints and ONNX
// exports into a folder, and the checkpoints are converted into its "repository" folder, whose path
// comes back. A failure is printed and gives nothing.
inline std::optional<std::string> exportDiarisationNetworks(std::string script, const std::filesystem::path& folder)
{
    std::string python = "/usr/bin/python3";
    std::string out = folder.string();
    char* argv[] = {python.data(), script.data(), out.data(), nullptr};
    pid_t child = 0;
    int status = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ) != 0 || waitpid(child, &status, 0) != child ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the export script failed\n");
        return std::nullopt;
    }
    const std::string repository = (folder / "repository").string();
    for (mlrt::Status done : {mlrt::DiarisationConverter::convertSegmentation((folder / "segmentation.bin").string(), repository),
                              mlrt::DiarisationConverter::convertEmbedding((folder / "embedding.bin").string(), repository)})
        if (!done) {
            std::fprintf(stderr, "%s\n", done.error().message.c_str());
            return std::nullopt;
        }
    return repository;
}
