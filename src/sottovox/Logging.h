#pragma once

#include "Signposter.h"
#include "TraceSink.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace sottovox {

// The package's one logger. Messages are plain texts handed over as arguments, never as formats.
class Logging {
public:
    enum class LogLevel : int { debug = 1, info = 2, error = 3, none = 4 };
    enum class MessageType { debug, info, error };
    using Callback = std::function<void(const std::string&)>;

    static std::optional<LogLevel> logLevelFromRawValue(int rawValue);
    static Logging& shared();

    LogLevel logLevel() const { return m_logLevel.load(std::memory_order_relaxed); }
    void setLogLevel(LogLevel level) { m_logLevel.store(level, std::memory_order_relaxed); }
    // The callback runs on whichever thread logs, so it must be safe to call concurrently.
    void setLoggingCallback(Callback callback);
    void emitMessage(const std::string& message, MessageType type);

    static void debug(const std::string& message);
    static void info(const std::string& message);
    static void error(const std::string& message);
    static bool admits(LogLevel level) { return shared().logLevel() <= level; }

    static std::uint64_t memoryUsageMegabytes();
    static void reportMemoryUsage(const std::string& message);
    static std::string formatTiming(double seconds, double runs, double totalMilliseconds);

    // Signposts go to the installed trace sink; with none installed (the default) they cost one load.
    void setTraceSink(std::shared_ptr<TraceSink> sink);
    static Signposter& audioEncodingSignposter();
    static Signposter& featureExtractorSignposter();
    static Signposter& transcribeTaskSignposter();
    static Signposter::IntervalState beginSignpost(const char* name, Signposter& signposter);
    static void endSignpost(const char* name, Signposter::IntervalState& state, Signposter& signposter);

private:
    Logging() = default;
    std::shared_ptr<TraceSink> traceSink() const;

    std::atomic<LogLevel> m_logLevel{LogLevel::none};
    mutable std::mutex m_mutex;
    std::shared_ptr<const Callback> m_callback;
    std::shared_ptr<TraceSink> m_traceSink;
};

} // namespace sottovox
