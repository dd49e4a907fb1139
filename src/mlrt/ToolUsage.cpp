/*
 * Prints a tool's usage; argv[1] is compared only when argc is exactly 2.
 */
#include "ToolUsage.h"

#include <cstring>

namespace mlrt {

int usageError(UsagePrinter print)
{
    print(stderr);
    return 2;
}

bool printedHelp(int argc, char** argv, UsagePrinter print)
{
    if (argc != 2 || std::strcmp(argv[1], "--help") != 0)
        return false;
    print(stdout);
    return true;
}

}
