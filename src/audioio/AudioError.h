#pragma once

#include <string>

namespace audioio {

// Why an audio file could not be read or converted, as a readable text.
class AudioError {
public:
    explicit AudioError(std::string message) : m_message(std::move(message)) {}
    // A file that cannot be read, said the same way by every reader.
    static AudioError unreadable(const std::string& path, const std::string& why)
    {
        return AudioError("Failed to read audio file: " + path + ": " + why);
    }
    const std::string& message() const { return m_message; }

private:
    std::string m_message;
};

} // namespace audioio
