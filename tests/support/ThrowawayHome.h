#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

// For a Qt-free test program: HOME and the XDG folders in a fresh folder under the system's temporary
// folder, removed with everything in it at the end, and no proxy or hub token from the machine.
class ThrowawayHome {
public:
    explicit ThrowawayHome(const std::string& prefix)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data()))
            return;
        m_path = pattern;
        setenv("HOME", m_path.c_str(), 1);
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
            const std::string folder = m_path + "/" + name;
            std::filesystem::create_directories(folder);
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
            setenv(name, folder.c_str(), 1);
        }
        for (const char* name : {"https_proxy", "http_proxy", "HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY", "all_proxy", "HF_TOKEN",
                                 "HUGGINGFACEHUB_API_TOKEN", "HUGGING_FACE_HUB_TOKEN", "REGISTRY_URL", "MODEL_REGISTRY_URL",
                                 "KOKORO_DICTIONARY_URL"})
            unsetenv(name);
    }
    ~ThrowawayHome()
    {
        if (!m_path.empty())
            std::filesystem::remove_all(m_path);
    }
    ThrowawayHome(const ThrowawayHome&) = delete;
    ThrowawayHome& operator=(const ThrowawayHome&) = delete;

    bool made() const { return !m_path.empty(); }

private:
    std::string m_path;
};
