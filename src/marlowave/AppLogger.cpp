/*
 * Filters log records and sends them to an installed sink or to stderr. All loggers share the
 * default subsystem and the sink, both guarded by one mutex, and a debug switch that is atomic and
 * needs no lock.
 */
#include "AppLogger.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

namespace marlowave {
namespace {

std::mutex& stateMutex()
{
    // Function-local statics are built on first use, so a logger created during static
    // initialisation finds them ready.
    static std::mutex mutex;
    return mutex;
}

std::string& defaultSubsystemValue()
{
    static std::string value = "com.kestrelin";
    return value;
}

std::shared_ptr<const AppLogger::Sink>& sinkValue()
{
    static std::shared_ptr<const AppLogger::Sink> sink;
    return sink;
}

std::atomic<bool> debugEnabled{false};

}

// The default subsystem is copied here, so a later setDefaultSubsystem does not affect existing
// loggers.
AppLogger::AppLogger(std::string category) : AppLogger(defaultSubsystem(), std::move(category))
{
}

AppLogger::AppLogger(std::string subsystem, std::string category)
    : m_subsystem(std::move(subsystem)), m_category(std::move(category))
{
}

std::optional<AppLogger::Level> AppLogger::levelFromRawValue(int rawValue)
{
    // The upper bound has to follow the last Level value, or the cast would yield a level that
    // does not exist.
    if (rawValue < 0 || rawValue > 5)
        return std::nullopt;
    return static_cast<Level>(rawValue);
}

const char* AppLogger::recordType(Level level)
{
    switch (level) {
    case Level::debug: return "debug";
    case Level::info: return "info";
    case Level::notice: return "default";
    case Level::warning:
    case Level::error: return "error";
    case Level::fault: return "fault";
    }
    return "default";
}

std::string AppLogger::defaultSubsystem()
{
    std::lock_guard lock(stateMutex());
    return defaultSubsystemValue();
}

void AppLogger::setDefaultSubsystem(std::string subsystem)
{
    std::lock_guard lock(stateMutex());
    defaultSubsystemValue() = std::move(subsystem);
}

void AppLogger::setDebugEnabled(bool enabled)
{
    debugEnabled.store(enabled, std::memory_order_relaxed);
}

bool AppLogger::isEnabled(Level level)
{
    return level != Level::debug || debugEnabled.load(std::memory_order_relaxed);
}

void AppLogger::setSink(Sink sink)
{
    std::lock_guard lock(stateMutex());
    // An empty function is stored as null, which is what log tests before it falls back to stderr.
    sinkValue() = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
}

void AppLogger::log(Level level, const std::string& message) const
{
    if (!isEnabled(level))
        return;
    // The sink runs after the lock is released, so it may itself log or call setSink without
    // deadlock. The shared pointer keeps it alive if another thread replaces it meanwhile.
    std::shared_ptr<const Sink> sink;
    {
        std::lock_guard lock(stateMutex());
        sink = sinkValue();
    }
    if (sink) {
        (*sink)(Record{level, m_subsystem, m_category, message});
        return;
    }
    // One fprintf per record keeps lines from concurrent loggers whole; the message is an argument.
    std::fprintf(stderr, "%s [%s] %s: %s\n", recordType(level), m_subsystem.c_str(), m_category.c_str(), message.c_str());
}

}
