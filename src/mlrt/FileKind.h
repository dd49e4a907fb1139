#pragma once

#include <sys/stat.h>

namespace mlrt {

// What a path that is not a regular file holds, in the words a refused write uses: "a folder", "a FIFO"...
inline const char* fileKindName(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a regular file";
}

}
