#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// The fake model hub script on 127.0.0.1, serving repositories from a private folder. One runs for
// the whole test program (starting Python is slow); reset() empties it and points REGISTRY_URL (and the dictionaries' address) at it.
// The secure one answers https on two ports with a certificate made at start for 127.0.0.1 and localhost;
// its reset() also names that certificate in SSL_CERT_FILE, so libcurl trusts it.
class FakeHub {
public:
    static FakeHub& shared();
    static FakeHub& secure();
    ~FakeHub();
    FakeHub(const FakeHub&) = delete;
    FakeHub& operator=(const FakeHub&) = delete;

    // Where the pronunciation dictionaries are served, KOKORO_DICTIONARY_URL pointing at it.
    static inline const std::string kokoroDictionaryFolder = "hexgrad/misaki/resolve/main/misaki/data";

    std::string url() const { return scheme() + "://127.0.0.1:" + std::to_string(m_port); }
    // The secure hub's second port, serving the same folder.
    std::string secondUrl() const { return scheme() + "://127.0.0.1:" + std::to_string(m_secondPort); }
    int port() const { return m_port; }
    int secondPort() const { return m_secondPort; }
    // The secure hub's certificate (PEM); empty for the plain one.
    const std::string& certificate() const { return m_certificate; }
    // Writes a file of a repository ("owner/name/path").
    void addFile(const std::string& repoPath, const std::string& bytes) const;
    // A compiled-model folder with a coremldata.bin of the given bytes.
    void addModel(const std::string& repoFolder, const std::string& name, const std::string& bytes) const;
    void setRules(const nlohmann::json& rules) const;
    // Every request so far: {"path": ..., "headers": {...}}.
    std::vector<nlohmann::json> requests() const;
    std::vector<std::string> requestedPaths() const;
    // The same without the listings ("/api/..."): the files fetched.
    std::vector<std::string> requestedFiles() const;
    const std::string& root() const { return m_root; }
    void reset() const;

private:
    explicit FakeHub(bool tls);
    std::string scheme() const { return m_certificate.empty() ? "http" : "https"; }
    std::string m_root;
    std::string m_certificate;
    int m_pid = -1;
    int m_port = 0;
    int m_secondPort = 0;
};
