#pragma once

// whisper.cpp, ggml and the runtime's engines write their log on standard error unless told otherwise, where
// it lands between the bars. Routed, it goes to the app's log file (the process's standard output, see
// main.cpp) and, for --verbose, to standard error too.
namespace EngineLog {

void route(bool alsoToTerminal);

}
