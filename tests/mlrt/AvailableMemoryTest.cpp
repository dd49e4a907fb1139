// The memory a model's copy may take: MemAvailable, and what the cgroup v2 limits on the way from this
// process's group to the mount leave. Texts are in the kernel's formats (proc(5) for meminfo, cgroup and
// mountinfo, the cgroup v2 documentation for memory.max and memory.current); the mountinfo lines are
// copied from a Debian machine with both cgroup versions mounted.
#include "TempFolder.h"

#include "mlrt/AvailableMemory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

using mlrt::AvailableMemory;
namespace fs = std::filesystem;

namespace {

// Feeds kernel texts to the parsers and small folder trees to the limit search, then asks the
// running machine once. A group's path comes from the cgroup text, its mount point from the
// mountinfo text, and the two together tell the search which folders to visit. Missing or unusable
// input gives no value, which is kept apart from 0, the answer for a group that has used up its
// limit.
const char* const meminfo = "MemTotal:       24682120 kB\n"
                            "MemFree:        15506384 kB\n"
                            "MemAvailable:   22047648 kB\n"
                            "Buffers:          412344 kB\n";

// The folder /sys/fs/cgroup is only a tmpfs here; the cgroup2 line has to be found by its file
// system type, not by its usual place.
const char* const hybridMounts = "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
                                 "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
                                 "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";

// These lines carry an optional "shared" field that the others lack, so the type can be found only
// after the lone hyphen, not at a fixed column.
const char* const unifiedMounts = "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
                                  "26 21 0:23 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 "
                                  "rw,nsdelegate,memory_recursiveprot\n";

void write(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

}

TEST(AvailableMemory, MemAvailableIsReadInBytes)
{
    struct Case {
        const char* name;
        std::string text;
        std::optional<uint64_t> bytes;
    };
    // The unit must be kB, and the count must still fit after multiplying by 1024:
    // 18446744073709551615 is the largest 64-bit number, so it fits only before that step.
    const Case cases[] = {
        {"a whole file", meminfo, uint64_t(22047648) * 1024},
        {"the field alone", "MemAvailable: 1 kB", uint64_t(1024)},
        {"no such field (kernels before 3.14)", "MemTotal:       24682120 kB\nMemFree:        15506384 kB\n", std::nullopt},
        {"no number", "MemAvailable:   kB\n", std::nullopt},
        {"another unit", "MemAvailable:   22047648 MB\n", std::nullopt},
        {"beyond 64 bits", "MemAvailable:   18446744073709551615 kB\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AvailableMemory::fromMeminfo(c.text), c.bytes) << c.name;
}

TEST(AvailableMemory, GroupIsFoundUnderTheCgroup2Mount)
{
    struct Case {
        const char* name;
        const char* cgroup;
        const char* mounts;
        std::optional<fs::path> mountPoint;
        fs::path path;
    };
    // The path is relative to the mount point, so the root group's is empty. Mountinfo writes a
    // space as \040, which must be decoded. Where a subtree is mounted, its root is cut from the
    // group: /machine.slice/box/inner becomes "inner". A group outside that subtree, or one
    // reached through "..", has no folder under the mount and gives nothing.
    const Case cases[] = {
        {"a desktop session", "0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-scrivora.scope\n",
         unifiedMounts, fs::path("/sys/fs/cgroup"), "user.slice/user-1000.slice/user@1000.service/app.slice/app-scrivora.scope"},
        {"the root group", "0::/\n", unifiedMounts, fs::path("/sys/fs/cgroup"), ""},
        {"both versions mounted", "9:name=systemd:/\n4:memory:/build/7\n0::/build/7\n", hybridMounts,
         fs::path("/sys/fs/cgroup/unified"), "build/7"},
        {"a mount point with a space", "0::/a\n",
         "26 21 0:23 / /run/my\\040groups rw - cgroup2 cgroup2 rw\n", fs::path("/run/my groups"), "a"},
        {"a mount of a subtree", "0::/machine.slice/box/inner\n",
         "26 21 0:23 /machine.slice/box /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n", fs::path("/sys/fs/cgroup"), "inner"},
        {"a group outside the mount's subtree", "0::/user.slice\n",
         "26 21 0:23 /machine.slice/box /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n", std::nullopt, ""},
        {"a group outside a cgroup namespace", "0::/../../user.slice\n", unifiedMounts, std::nullopt, ""},
        {"version 1 only", "4:memory:/build/7\n", hybridMounts, std::nullopt, ""},
        {"no cgroup2 mount", "0::/build/7\n", "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n",
         std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<AvailableMemory::Group> group = AvailableMemory::groupOf(c.cgroup, c.mounts);
        // Has to stop the test on a mismatch, since the lines below read both values.
        ASSERT_EQ(group.has_value(), c.mountPoint.has_value());
        if (!group)
            continue;
        EXPECT_EQ(group->mountPoint, *c.mountPoint);
        EXPECT_EQ(group->path, c.path);
    }
}

// A limit anywhere on the way up binds: a scope without one under a slice with one has what the slice leaves.
TEST(AvailableMemory, LeastLeftUnderAnyLimitOnTheWayUp)
{
    struct Level {
        const char* folder;
        const char* max;
        const char* current;
    };
    struct Case {
        const char* name;
        std::vector<Level> levels;
        std::optional<uint64_t> left;
    };
    // Each level leaves its maximum less its current use, and the smallest wins: 8000 - 7000 =
    // 1000 against 3500 - 3000 = 500 gives 500. A level at "max" does not count. Use above the
    // limit, 3100 of 3000, gives 0 and must not wrap round to a huge unsigned number. The mount's
    // own folder is visited as well, giving 9000 - 1000 = 8000.
    const Case cases[] = {
        {"no limits", {{"user.slice", "max\n", "5000\n"}, {"user.slice/app.scope", "max\n", "3000\n"}}, std::nullopt},
        {"the group's own", {{"user.slice", "max\n", "5000\n"}, {"user.slice/app.scope", "8000\n", "3000\n"}}, 5000},
        {"a slice above", {{"user.slice", "8000\n", "7000\n"}, {"user.slice/app.scope", "max\n", "3000\n"}}, 1000},
        {"the tighter of two", {{"user.slice", "8000\n", "7000\n"}, {"user.slice/app.scope", "3500\n", "3000\n"}}, 500},
        {"over its limit", {{"user.slice", "max\n", "0\n"}, {"user.slice/app.scope", "3000\n", "3100\n"}}, 0},
        {"the mount's own folder (a namespace's root)", {{"", "9000\n", "1000\n"}, {"user.slice/app.scope", "max\n", "0\n"}}, 8000},
        {"no memory controller", {{"user.slice", "", ""}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so no limit file from the case before is found.
        TempFolder mount;
        for (const Level& level : c.levels) {
            // An empty text means the file is not created at all, as in a group without the memory
            // controller.
            if (*level.max)
                write(mount.path() / level.folder / "memory.max", level.max);
            if (*level.current)
                write(mount.path() / level.folder / "memory.current", level.current);
        }
        // The search starts from the same scope each time, even where a case made no folder for
        // it.
        EXPECT_EQ(AvailableMemory::leftUnderLimits({mount.path(), "user.slice/app.scope"}), c.left);
    }
}

TEST(AvailableMemory, NowIsAtMostWhatTheMachineHas)
{
    const std::optional<uint64_t> available = AvailableMemory::now();
    ASSERT_TRUE(available);
    EXPECT_GT(*available, 0u);
    // Physical pages times page size is the machine's whole memory; a cgroup limit can only lower
    // the answer.
    EXPECT_LE(*available, uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE)));
}
