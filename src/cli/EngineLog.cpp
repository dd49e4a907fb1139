#include "cli/EngineLog.h"

#include <whisper.h>

#include <cstdio>

namespace {

void write(ggml_log_level, const char* text, void* terminal)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
    if (terminal)
        std::fputs(text, static_cast<std::FILE*>(terminal));
}

} // namespace

void EngineLog::route(bool alsoToTerminal)
{
    // whisper.cpp hands its logger on to ggml.
    whisper_log_set(write, alsoToTerminal ? stderr : nullptr);
}
