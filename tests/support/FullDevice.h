#pragma once

#include <optional>
#include <string>

#include <sys/stat.h>
#include <sys/sysmacros.h>

// /dev/full, on which every write fails with "no space left", stands in for a full disk. Another program may
// have replaced it with a plain file, which takes every write: then a test of a full disk skips, saying why.
// Why path cannot stand in for a full disk; none when it is the kernel's full device.
inline std::optional<std::string> fullDeviceMissing(const std::string& path = "/dev/full")
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return path + " is missing, so nothing stands in for a full disk";
    if (!S_ISCHR(status.st_mode) || major(status.st_rdev) != 1 || minor(status.st_rdev) != 7)
        return path + " is not the kernel's full device (character device 1:7), so nothing stands in for a full disk";
    return std::nullopt;
}
