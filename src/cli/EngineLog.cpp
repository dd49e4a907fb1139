/*
 * Sends the log text of whisper.cpp, ggml, Sottovox, marlowave and mlrt through one writer, to
 * standard output and, when asked, to standard error too.
 */
#include "cli/EngineLog.h"

#include "marlowave/AppLogger.h"
#include "mlrt/Log.h"
#include "sottovox/Logging.h"

#include <whisper.h>

#include <cstdio>
#include <string>

namespace {

// One fputs a line keeps lines from several lanes whole.
void writeLine(const std::string& line, std::FILE* terminal)
{
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
    if (terminal)
        std::fputs(line.c_str(), terminal);
}

// This text goes on unchanged because whisper.cpp ends its own lines; the other callbacks add a
// prefix and the newline themselves.
void write(ggml_log_level, const char* text, void* terminal)
{
    writeLine(text, static_cast<std::FILE*>(terminal));
}

} // namespace

void EngineLog::route(bool alsoToTerminal)
{
    // The lambdas copy this pointer, as they run after route has returned; null means standard
    // output alone.
    std::FILE* terminal = alsoToTerminal ? stderr : nullptr;
    // whisper.cpp hands its logger on to ggml.
    whisper_log_set(write, terminal);
    sottovox::Logging::shared().setLoggingCallback(
        [terminal](const std::string& message) { writeLine("[Sottovox] " + message + "\n", terminal); });
    marlowave::AppLogger::setSink([terminal](const marlowave::AppLogger::Record& record) {
        writeLine(std::string(marlowave::AppLogger::recordType(record.level)) + " [" + record.subsystem + "] "
                      + record.category + ": " + record.message + "\n",
                  terminal);
    });
    mlrt::Log::setSink([terminal](const std::string& message) { writeLine("[mlrt] " + message + "\n", terminal); });
}
