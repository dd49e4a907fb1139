/*
 * Captures log output for tests by installing itself as the process-wide sink and copying records
 * under a mutex, as loggers may run on several threads.
 */
#pragma once

#include "marlowave/AppLogger.h"

#include <mutex>
#include <string>
#include <vector>

// Collects every record of the package's loggers while it lives, debug included.
class LogRecorder {
public:
    LogRecorder()
    {
        marlowave::AppLogger::setDebugEnabled(true);
        // The sink holds a pointer to this object, so the destructor has to remove it.
        marlowave::AppLogger::setSink([this](const marlowave::AppLogger::Record& record) {
            std::lock_guard lock(m_mutex);
            m_records.push_back(record);
        });
    }
    ~LogRecorder()
    {
        // Clears the sink rather than restoring an earlier one, so an outer recorder stops
        // collecting when an inner one ends.
        marlowave::AppLogger::setSink({});
        marlowave::AppLogger::setDebugEnabled(false);
    }

    std::vector<marlowave::AppLogger::Record> records() const
    {
        // Returns a copy, so callers can walk the records while logging continues.
        std::lock_guard lock(m_mutex);
        return m_records;
    }
    std::vector<std::string> messages(marlowave::AppLogger::Level level) const
    {
        std::vector<std::string> texts;
        for (const auto& record : records()) {
            if (record.level == level)
                texts.push_back(record.message);
        }
        return texts;
    }
    std::vector<std::string> messages() const
    {
        std::vector<std::string> texts;
        for (const auto& record : records())
            texts.push_back(record.message);
        return texts;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<marlowave::AppLogger::Record> m_records;
};
