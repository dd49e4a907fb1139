/*
 * Routes log messages and signposts to whatever receivers are installed. The static helpers check
 * the level and pass the text to the shared instance, which calls the callback or, without one,
 * writes to stderr. emitMessage itself checks no level, so direct calls to it always go out. The
 * callback and the trace sink are guarded by one mutex, held only while their pointers are copied
 * or swapped.
 */
#include "Logging.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace sottovox {

std::optional<Logging::LogLevel> Logging::logLevelFromRawValue(int rawValue)
{
    // Casting an unlisted number would yield a level with no name, so 0 and 5 give nothing.
    if (rawValue < 1 || rawValue > 4)
        return std::nullopt;
    return static_cast<LogLevel>(rawValue);
}

Logging& Logging::shared()
{
    static Logging instance;
    return instance;
}

void Logging::setLoggingCallback(Callback callback)
{
    // An empty function is stored as null, which brings back the stderr output.
    auto stored = callback ? std::make_shared<const Callback>(std::move(callback)) : nullptr;
    std::lock_guard lock(m_mutex);
    m_callback = std::move(stored);
}

void Logging::emitMessage(const std::string& message, MessageType type)
{
    // The callback is called through a copy, outside the lock. It can therefore log or replace
    // itself without deadlock, and the old one lives until its call returns.
    std::shared_ptr<const Callback> callback;
    {
        std::lock_guard lock(m_mutex);
        callback = m_callback;
    }
    if (callback) {
        (*callback)(message);
        return;
    }
    const char* tag = type == MessageType::debug ? "debug" : type == MessageType::info ? "info" : "error";
    std::fprintf(stderr, "[Sottovox %s] %s\n", tag, message.c_str());
}

void Logging::debug(const std::string& message)
{
    // At level info (2) a debug message (1) is dropped, since 2 <= 1 is false; at the default none
    // (4) all three helpers stay silent.
    if (admits(LogLevel::debug))
        shared().emitMessage(message, MessageType::debug);
}

void Logging::info(const std::string& message)
{
    if (admits(LogLevel::info))
        shared().emitMessage(message, MessageType::info);
}

void Logging::error(const std::string& message)
{
    if (admits(LogLevel::error))
        shared().emitMessage(message, MessageType::error);
}

std::uint64_t Logging::memoryUsageMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    std::uint64_t totalPages = 0;
    std::uint64_t residentPages = 0;
    if (!(statm >> totalPages >> residentPages))
        return 0;
    // The counts are in pages, and the shift by 20 turns bytes into megabytes: 25600 pages of 4096
    // bytes give 100.
    return (residentPages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE))) >> 20;
}

void Logging::reportMemoryUsage(const std::string& message)
{
    // Checked here as well as in debug, so that a silent logger does not read /proc.
    if (admits(LogLevel::debug))
        debug(message + " - Memory usage: " + std::to_string(memoryUsageMegabytes()) + " MB");
}

std::string Logging::formatTiming(double seconds, double runs, double totalMilliseconds)
{
    double milliseconds = seconds * 1000;
    // Zero runs show 0 per run instead of dividing by zero. For example, 0.5 seconds over 10 runs
    // of a 2000 ms total gives 500.00 ms, 50.00 ms/run and 25.00%.
    double perRun = runs > 0 ? milliseconds / runs : 0;
    double share = milliseconds / totalMilliseconds * 100;
    char text[128];
    std::snprintf(text, sizeof text, "%8.2f ms / %6.0f runs (%8.2f ms/run) %5.2f%%", milliseconds, runs, perRun, share);
    return text;
}

void Logging::setTraceSink(std::shared_ptr<TraceSink> sink)
{
    std::lock_guard lock(m_mutex);
    m_traceSink = std::move(sink);
}

std::shared_ptr<TraceSink> Logging::traceSink() const
{
    std::lock_guard lock(m_mutex);
    return m_traceSink;
}

Signposter& Logging::audioEncodingSignposter()
{
    static Signposter signposter("AudioEncoding");
    return signposter;
}

Signposter& Logging::featureExtractorSignposter()
{
    static Signposter signposter("FeatureExtractor");
    return signposter;
}

Signposter& Logging::transcribeTaskSignposter()
{
    static Signposter signposter("TranscribeTask");
    return signposter;
}

Signposter::IntervalState Logging::beginSignpost(const char* name, Signposter& signposter)
{
    // The id is made even without a sink, so the caller always holds a state it can pass to
    // endSignpost.
    Signposter::IntervalState state{signposter.makeId(), true};
    if (auto sink = shared().traceSink())
        sink->beginInterval(signposter.category(), name, state.id);
    return state;
}

void Logging::endSignpost(const char* name, Signposter::IntervalState& state, Signposter& signposter)
{
    auto sink = shared().traceSink();
    if (!sink)
        return;
    // Ending an interval twice still reaches the sink, but the second time with the error text.
    // Without a sink the state is left as it was.
    bool wasOpen = state.open;
    state.open = false;
    sink->endInterval(signposter.category(), name, state.id, wasOpen ? "" : "[Error] Interval already ended");
}

} // namespace sottovox
