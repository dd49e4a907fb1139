#pragma once

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

// A fresh folder of media made by ffmpeg for each test.
class MediaFixtures : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/audioio-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string path(const std::string& name) const { return (folder / name).string(); }

    // Silence, a 300 Hz tone at half scale from 2 s to 4 s, silence to 5 s.
    std::string toneInSilence(const std::string& name)
    {
        return make(name, {"-f", "lavfi", "-i",
                           "aevalsrc=if(between(t\\,2\\,4)\\,0.5*sin(2*PI*300*t)\\,0):s=44100:d=5"});
    }

    std::string make(const std::string& name, std::vector<std::string> input)
    {
        std::vector<std::string> args{"ffmpeg", "-nostdin", "-v", "error", "-y"};
        args.insert(args.end(), input.begin(), input.end());
        args.push_back(path(name));
        const auto made = ChildProcess::run(args);
        EXPECT_EQ(made.status, 0) << made.output;
        return path(name);
    }

    std::filesystem::path folder;
};
