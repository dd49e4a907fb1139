#pragma once

#include <cstdio>

namespace mlrt {

// Writes a tool's usage text to the stream it is given.
using UsagePrinter = void (*)(std::FILE*);

// The usage on standard error after a usage error, and that error's status, 2.
int usageError(UsagePrinter print);

// When the only argument is --help, prints the usage on standard output (the text the tool's manual page is
// made from) and says so.
bool printedHelp(int argc, char** argv, UsagePrinter print);

}
