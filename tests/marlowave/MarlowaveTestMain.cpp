// Main of the speech-package tests: a throwaway home and XDG folders, no proxy or token from the
// machine's environment, and downloads that retry without real waits.
#include "marlowave/DownloadUtils.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

int main(int argc, char** argv)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "marlowave-test-XXXXXX").string();
    const char* home = mkdtemp(pattern.data());
    if (!home)
        return 1;
    setenv("HOME", home, 1);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const std::string folder = std::string(home) + "/" + name;
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        setenv(name, folder.c_str(), 1);
    }
    for (const char* name : {"https_proxy", "http_proxy", "HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY", "all_proxy",
                             "HF_TOKEN", "HUGGINGFACEHUB_API_TOKEN", "HUGGING_FACE_HUB_TOKEN", "REGISTRY_URL",
                             "MODEL_REGISTRY_URL", "KOKORO_DICTIONARY_URL"})
        unsetenv(name);
    marlowave::DownloadUtils::TransferPolicy quick;
    quick.firstRetryDelaySeconds = 0.01;
    quick.idleTimeoutSeconds = 2;
    marlowave::DownloadUtils::setTransferPolicy(quick);
    ::testing::InitGoogleTest(&argc, argv);
    int status = RUN_ALL_TESTS();
    std::filesystem::remove_all(home);
    return status;
}
