#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace mlrt {

// How much memory this process can still take without pushing other memory out: the kernel's estimate of
// what it can hand out without swapping (MemAvailable), or, when less, what is left under the memory limit
// of this process's cgroup or of a group above it (cgroup v2: memory.max less memory.current, which counts
// the group's page cache too, so that reading errs low).
class AvailableMemory {
public:
    // Bytes, read now; nothing when neither could be read.
    static std::optional<uint64_t> now();

    // MemAvailable of the text of /proc/meminfo, in bytes.
    static std::optional<uint64_t> fromMeminfo(std::string_view meminfo);

    // Where a cgroup v2 file system is mounted and the path of this process's group below the mount.
    struct Group {
        std::filesystem::path mountPoint;
        std::filesystem::path path;
    };
    // From the texts of /proc/self/cgroup ("0::/user.slice/...") and /proc/self/mountinfo; nothing where
    // the process is in no cgroup v2 group or its file system is not mounted.
    static std::optional<Group> groupOf(std::string_view cgroup, std::string_view mountinfo);
    // The least left under the memory.max of the group and of every group above it within the mount;
    // nothing when none has a limit.
    static std::optional<uint64_t> leftUnderLimits(const Group& group);
};

}
