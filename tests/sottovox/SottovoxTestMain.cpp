// Main of the Qt-free package tests: every run gets a throwaway home and XDG folders, and hub
// transfers that retry without real waits.
#include "sottovox/HubTransfer.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

int main(int argc, char** argv)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "sottovox-test-XXXXXX").string();
    const char* home = mkdtemp(pattern.data());
    if (!home)
        return 1;
    setenv("HOME", home, 1);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        setenv(name, (std::string(home) + "/" + name).c_str(), 1);
    sottovox::HubTransfer::RetryPolicy quick;
    quick.firstRetryDelaySeconds = 0.01;
    quick.idleTimeoutSeconds = 2;
    sottovox::HubTransfer::setRetryPolicy(quick);
    ::testing::InitGoogleTest(&argc, argv);
    int status = RUN_ALL_TESTS();
    std::filesystem::remove_all(home);
    return status;
}
