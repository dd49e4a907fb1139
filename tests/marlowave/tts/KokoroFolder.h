#pragma once

#include "marlowave/tts/TtsModels.h"

#include <filesystem>
#include <fstream>
#include <string>

// The test home's Kokoro folder, emptied for each test that asks for it.
inline std::filesystem::path freshKokoroFolder()
{
    const std::filesystem::path folder = std::filesystem::path(marlowave::TtsModels::cacheDirectoryURL().value()) / "Models/kokoro";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

inline void writeText(const std::filesystem::path& path, const std::string& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}
