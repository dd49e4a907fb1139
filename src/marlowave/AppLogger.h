#pragma once

#include <functional>
#include <optional>
#include <string>

namespace marlowave {

// The package's logger: a subsystem and a category, six levels. The message is always a finished
// text passed as an argument; nothing formats it. Records go to stderr unless a sink is installed.
class AppLogger {
public:
    enum class Level : int { debug = 0, info = 1, notice = 2, warning = 3, error = 4, fault = 5 };

    struct Record {
        Level level;
        std::string subsystem;
        std::string category;
        std::string message;
    };
    using Sink = std::function<void(const Record&)>;

    explicit AppLogger(std::string category);
    AppLogger(std::string subsystem, std::string category);

    static std::optional<Level> levelFromRawValue(int rawValue);
    // The record type a level is written with: warning and error share "error", notice is "default".
    static const char* recordType(Level level);

    static std::string defaultSubsystem();
    static void setDefaultSubsystem(std::string subsystem);
    // Debug records are off unless switched on.
    static void setDebugEnabled(bool enabled);
    static bool isEnabled(Level level);
    // Replaces stderr as the destination of every logger; an empty sink goes back to stderr.
    static void setSink(Sink sink);

    const std::string& subsystem() const { return m_subsystem; }
    const std::string& category() const { return m_category; }

    void log(Level level, const std::string& message) const;
    void debug(const std::string& message) const { log(Level::debug, message); }
    void info(const std::string& message) const { log(Level::info, message); }
    void notice(const std::string& message) const { log(Level::notice, message); }
    void warning(const std::string& message) const { log(Level::warning, message); }
    void error(const std::string& message) const { log(Level::error, message); }
    void fault(const std::string& message) const { log(Level::fault, message); }

private:
    std::string m_subsystem;
    std::string m_category;
};

}
