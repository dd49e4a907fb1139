#pragma once

#include <string>

namespace audioio {

// Why an audio file could not be read or converted, as a readable text.
class AudioError {
public:
    explicit AudioError(std::string message) : m_message(std::move(message)) {}
    const std::string& message() const { return m_message; }

private:
    std::string m_message;
};

} // namespace audioio
