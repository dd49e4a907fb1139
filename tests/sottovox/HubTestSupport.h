#pragma once

#include "../marlowave/FakeHub.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

// A fresh download base under a fresh parent, so a test can see that nothing lands beside it.
struct HubTestFolders {
    std::filesystem::path parent;
    std::filesystem::path base;

    HubTestFolders()
    {
        static int count = 0;
        parent = std::filesystem::temp_directory_path()
            / ("sottovox-hub-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
        std::filesystem::remove_all(parent);
        base = parent / "base";
        std::filesystem::create_directories(base);
    }
    ~HubTestFolders() { std::filesystem::remove_all(parent); }

    // Every file under the parent, relative to it.
    std::set<std::string> files() const
    {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(parent)) {
            if (!entry.is_directory())
                found.insert(std::filesystem::relative(entry.path(), parent).string());
        }
        return found;
    }
};

inline std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
