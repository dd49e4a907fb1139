#pragma once

#include <string>
#include <vector>

// Runs the test scripts under Debian's Python with its torch and numpy, in a folder of its own that
// goes with the value.
class PythonReference {
public:
    PythonReference();
    ~PythonReference();
    PythonReference(const PythonReference&) = delete;
    PythonReference& operator=(const PythonReference&) = delete;

    // Runs tests/mlrt/python/<script> with the arguments; empty on success, else what went wrong.
    std::string run(const std::string& script, const std::vector<std::string>& arguments) const;
    std::string path(const std::string& name) const { return m_folder + "/" + name; }
    const std::string& folder() const { return m_folder; }

private:
    std::string m_folder;
};
