/*
 * Runs a Python script as a child process and steers it through a temporary folder. Files placed
 * there are what it serves, _rules.json changes its answers, and it logs requests to
 * _requests.jsonl. The port numbers come back once over a pipe, so a constructed hub already has a
 * usable url(). shared() and secure() each keep one static hub and reset it on every call, which
 * drops files, rules and logged requests from earlier tests.
 */
#include "FakeHub.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A self-signed certificate for both loopback names, and its key, in `folder`.
void makeCertificate(const std::string& folder)
{
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
                                " -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" + folder + "/key.pem' -out '"
                                + folder + "/cert.pem' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("openssl could not make the fake hub's certificate");
}

} // namespace

FakeHub::FakeHub(bool tls)
{
    std::string pattern = (fs::temp_directory_path() / "fake-hub-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("no folder for the fake hub");
    m_root = pattern;
    // A sibling of m_root rather than a subfolder, because reset() deletes everything inside
    // m_root and the certificate must outlive it.
    const std::string keys = m_root + "-keys";
    if (tls) {
        fs::create_directories(keys);
        makeCertificate(keys);
        m_certificate = keys + "/cert.pem";
    }
    const std::string key = keys + "/key.pem";
    int channel[2];
    if (pipe(channel) != 0)
        throw std::runtime_error("no pipe for the fake hub");
    m_pid = fork();
    if (m_pid == 0) {
        // Ends the script even when the test program dies without running the destructor. Linux
        // ties this to the thread that forked, so that thread has to live as long as the hub.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(channel[1], STDOUT_FILENO);
        close(channel[0]);
        close(channel[1]);
        if (tls)
            execlp("python3", "python3", FAKE_HUB_SCRIPT, m_root.c_str(), "--tls", m_certificate.c_str(), key.c_str(),
                   static_cast<char*>(nullptr));
        else
            execlp("python3", "python3", FAKE_HUB_SCRIPT, m_root.c_str(), static_cast<char*>(nullptr));
        // Reached only when execlp fails. _exit skips the exit handlers and stream buffers
        // inherited from the parent.
        _exit(127);
    }
    // With the parent's write end closed, a child that dies early gives fscanf an end of file
    // instead of an endless wait.
    close(channel[1]);
    FILE* out = fdopen(channel[0], "r");
    if (!out || std::fscanf(out, "%d", &m_port) != 1 || (tls && std::fscanf(out, "%d", &m_secondPort) != 1))
        throw std::runtime_error("the fake hub did not start");
    std::fclose(out);
}

FakeHub& FakeHub::shared()
{
    static FakeHub hub(false);
    hub.reset();
    return hub;
}

FakeHub& FakeHub::secure()
{
    static FakeHub hub(true);
    hub.reset();
    return hub;
}

void FakeHub::reset() const
{
    // Must come before setRules(), since the old rules file is among the entries removed.
    for (const auto& entry : fs::directory_iterator(m_root))
        fs::remove_all(entry.path());
    setRules(nlohmann::json::object());
    setenv("REGISTRY_URL", url().c_str(), 1);
    setenv("KOKORO_DICTIONARY_URL", (url() + "/" + kokoroDictionaryFolder).c_str(), 1);
    if (!m_certificate.empty())
        setenv("SSL_CERT_FILE", m_certificate.c_str(), 1);
}

FakeHub::~FakeHub()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
    fs::remove_all(m_root + "-keys", ignored);
}

void FakeHub::addFile(const std::string& repoPath, const std::string& bytes) const
{
    const fs::path path = fs::path(m_root) / repoPath;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void FakeHub::addModel(const std::string& repoFolder, const std::string& name, const std::string& bytes) const
{
    addFile(repoFolder + "/" + name + "/coremldata.bin", bytes);
}

void FakeHub::setRules(const nlohmann::json& rules) const
{
    // Shared by both hubs and not restarted by reset(), so two writes of equal rules still differ.
    // It replaces any "generation" the caller passed.
    static int generation = 0;
    nlohmann::json numbered = rules;
    numbered["generation"] = ++generation;
    const fs::path path = fs::path(m_root) / "_rules.json";
    std::ofstream(path.string() + ".new", std::ios::trunc) << numbered.dump();
    // The rename swaps the finished file in at once, so the script cannot read half-written rules.
    fs::rename(path.string() + ".new", path);
}

std::vector<nlohmann::json> FakeHub::requests() const
{
    std::vector<nlohmann::json> all;
    std::ifstream in(fs::path(m_root) / "_requests.jsonl");
    std::string line;
    while (std::getline(in, line))
        all.push_back(nlohmann::json::parse(line));
    return all;
}

std::vector<std::string> FakeHub::requestedPaths() const
{
    std::vector<std::string> paths;
    for (const auto& request : requests())
        paths.push_back(request["path"].get<std::string>());
    return paths;
}

std::vector<std::string> FakeHub::requestedFiles() const
{
    std::vector<std::string> files;
    for (const std::string& path : requestedPaths())
        if (path.rfind("/api/", 0) != 0)
            files.push_back(path);
    return files;
}
