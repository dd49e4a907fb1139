/*
 * Changes process-wide environment variables and undoes the changes on destruction. The
 * constructor goes through set(), which notes a variable's original state before changing it; an
 * empty optional stands for an unset variable both ways.
 */
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <map>
#include <optional>
#include <string>

// Sets environment variables for one test and puts the earlier values back when it goes.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::initializer_list<std::pair<const char*, std::optional<std::string>>> values)
    {
        for (const auto& [name, value] : values)
            set(name, value);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : m_saved)
            apply(name, value);
    }

    void set(const std::string& name, const std::optional<std::string>& value)
    {
        // Saves on the first change alone: with "a" set to "b" and then "c", "a" is what comes
        // back. The value is copied because setenv can invalidate getenv's pointer.
        if (!m_saved.count(name)) {
            const char* current = std::getenv(name.c_str());
            m_saved[name] = current ? std::optional<std::string>(current) : std::nullopt;
        }
        apply(name, value);
    }

private:
    static void apply(const std::string& name, const std::optional<std::string>& value)
    {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    std::map<std::string, std::optional<std::string>> m_saved;
};
