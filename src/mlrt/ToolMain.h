#pragma once

namespace mlrt {

// Runs a command-line tool's body. Sizes come from the files a tool is given, so memory that cannot be
// had is reported like any other error, with status 1, instead of aborting the process.
int runTool(const char* name, int (*body)(int, char**), int argc, char** argv);

}
