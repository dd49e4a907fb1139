/*
 * Turns a std::bad_alloc that escapes the tool's body into a message and status 1; other
 * exceptions pass through.
 */
#include "ToolMain.h"

#include <cstdio>
#include <new>

namespace mlrt {

int runTool(const char* name, int (*body)(int, char**), int argc, char** argv)
{
    try {
        return body(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: there is not enough memory for this input\n", name);
        return 1;
    }
}

}
