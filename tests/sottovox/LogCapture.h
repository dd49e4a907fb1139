#pragma once

#include "sottovox/Logging.h"

#include <mutex>
#include <string>
#include <vector>

// Sets the shared log level and collects every emitted message; puts the logger back when it goes.
class LogCapture {
public:
    explicit LogCapture(sottovox::Logging::LogLevel level)
    {
        auto& logging = sottovox::Logging::shared();
        logging.setLogLevel(level);
        logging.setLoggingCallback([this](const std::string& message) {
            std::lock_guard lock(m_mutex);
            m_messages.push_back(message);
        });
    }
    ~LogCapture()
    {
        auto& logging = sottovox::Logging::shared();
        logging.setLoggingCallback(nullptr);
        logging.setLogLevel(sottovox::Logging::LogLevel::none);
    }

    std::vector<std::string> messages() const
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_messages;
};
