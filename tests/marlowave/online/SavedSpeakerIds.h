#pragma once

#include "online/SpeakerDatabaseFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// The ids of the speakers saved in a database, in the file's order; none, and a failure, when it cannot be read.
inline std::vector<std::string> savedSpeakerIds(const std::filesystem::path& path)
{
    auto speakers = marlowave::SpeakerDatabaseFile::load(path.string());
    EXPECT_TRUE(speakers) << speakers.error().message;
    std::vector<std::string> ids;
    if (speakers)
        for (const auto& speaker : speakers.value())
            ids.push_back(speaker->id());
    return ids;
}
