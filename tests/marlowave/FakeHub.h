#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// The fake model hub script on 127.0.0.1, serving repositories from a private folder. One runs for
// the whole test program (starting Python is slow); reset() empties it and points REGISTRY_URL (and the dictionaries' address) at it.
class FakeHub {
public:
    static FakeHub& shared();
    ~FakeHub();
    FakeHub(const FakeHub&) = delete;
    FakeHub& operator=(const FakeHub&) = delete;

    // Where the pronunciation dictionaries are served, KOKORO_DICTIONARY_URL pointing at it.
    static inline const std::string kokoroDictionaryFolder = "hexgrad/misaki/resolve/main/misaki/data";

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // Writes a file of a repository ("owner/name/path").
    void addFile(const std::string& repoPath, const std::string& bytes) const;
    // A compiled-model folder with a coremldata.bin of the given bytes.
    void addModel(const std::string& repoFolder, const std::string& name, const std::string& bytes) const;
    void setRules(const nlohmann::json& rules) const;
    // Every request so far: {"path": ..., "headers": {...}}.
    std::vector<nlohmann::json> requests() const;
    std::vector<std::string> requestedPaths() const;
    const std::string& root() const { return m_root; }
    void reset() const;

private:
    FakeHub();
    std::string m_root;
    int m_pid = -1;
    int m_port = 0;
};
