/*
 * Keeps a temporary folder for as long as the object lives and runs test scripts as child
 * processes, waiting for each to end and reporting the outcome as text.
 */
#include "PythonReference.h"

#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

PythonReference::PythonReference()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "mlrt-weights-XXXXXX").string();
    // mkdtemp fills in the X's in place; if it fails, m_folder stays empty and the destructor
    // removes nothing.
    if (mkdtemp(pattern.data()))
        m_folder = pattern;
}

PythonReference::~PythonReference()
{
    if (!m_folder.empty())
        std::filesystem::remove_all(m_folder);
}

std::string PythonReference::run(const std::string& script, const std::vector<std::string>& arguments) const
{
    const std::string scriptPath = std::string(MLRT_PYTHON_SCRIPTS) + "/" + script;
    std::vector<std::string> words{"/usr/bin/python3", scriptPath};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into words, which must stay unchanged until the spawn.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return "cannot start /usr/bin/python3";
    int status = 0;
    // A child ended by a signal counts as failed too.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return script + " failed";
    return {};
}
