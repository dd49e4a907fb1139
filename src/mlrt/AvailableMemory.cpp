/*
 * Estimates the memory still available by parsing kernel text files and taking the smaller of the
 * system-wide figure and the room left under cgroup limits. now() reads the files and passes their
 * texts to fromMeminfo and groupOf; the group found there goes to leftUnderLimits, which reads the
 * limit files folder by folder. A value that cannot be read or parsed becomes an empty optional,
 * so one source can stand in for the other.
 */
#include "AvailableMemory.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace mlrt {

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, which leadingNumber then reports as no number.
std::string contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The whole number at the start of `text`, after any blanks.
std::optional<uint64_t> leadingNumber(std::string_view text)
{
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return std::nullopt;
    uint64_t value = 0;
    // Fails on text without digits and on a number too large for 64 bits; whatever follows the
    // digits is ignored.
    const auto [end, error] = std::from_chars(text.data() + start, text.data() + text.size(), value);
    if (error != std::errc())
        return std::nullopt;
    return value;
}

// Empty parts are kept, so field positions hold: "a  b" split at a space gives "a", "" and "b".
// The parts point into text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (size_t start = 0; start <= text.size();) {
        const size_t end = std::min(text.find(separator, start), text.size());
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// mountinfo writes a space, tab, newline and backslash in a path as three octal digits after a backslash.
std::string unescaped(std::string_view field)
{
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && field.size() - i > 3 && octal(field[i + 1]) && octal(field[i + 2]) && octal(field[i + 3])) {
            // For "\040" this gives 0 * 64 + 4 * 8 + 0 = 32, a space.
            text += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

// What is left under one group's own limit.
std::optional<uint64_t> leftIn(const fs::path& folder)
{
    // A group without a limit holds the word "max" here, which is no number, so it yields nothing.
    const std::optional<uint64_t> limit = leadingNumber(contents(folder / "memory.max"));
    const std::optional<uint64_t> current = leadingNumber(contents(folder / "memory.current"));
    if (!limit || !current)
        return std::nullopt;
    // Usage can stand above the limit, for instance after the limit was lowered; the unsigned
    // difference would then wrap to a huge value.
    return *limit > *current ? *limit - *current : 0;
}

}

std::optional<uint64_t> AvailableMemory::now()
{
    std::optional<uint64_t> available = fromMeminfo(contents("/proc/meminfo"));
    if (const std::optional<Group> group = groupOf(contents("/proc/self/cgroup"), contents("/proc/self/mountinfo")))
        if (const std::optional<uint64_t> left = leftUnderLimits(*group))
            available = available ? std::min(*available, *left) : *left;
    return available;
}

std::optional<uint64_t> AvailableMemory::fromMeminfo(std::string_view meminfo)
{
    constexpr std::string_view field = "MemAvailable:";
    for (std::string_view line : split(meminfo, '\n')) {
        if (!line.starts_with(field))
            continue;
        const std::optional<uint64_t> kilobytes = leadingNumber(line.substr(field.size()));
        // The kernel's kB is 1024 bytes, so 2048 kB becomes 2097152; a count that would overflow
        // the multiplication is refused.
        if (!kilobytes || !line.ends_with(" kB") || *kilobytes > UINT64_MAX / 1024)
            return std::nullopt;
        return *kilobytes * 1024;
    }
    return std::nullopt;
}

std::optional<AvailableMemory::Group> AvailableMemory::groupOf(std::string_view cgroup, std::string_view mountinfo)
{
    std::optional<std::string_view> own;
    // Hierarchy 0 with an empty controller list marks the v2 entry. Dropping "0::" keeps the
    // leading slash, so the path can be compared with the mount's root.
    for (std::string_view line : split(cgroup, '\n'))
        if (line.starts_with("0::/"))
            own = line.substr(3);
    if (!own)
        return std::nullopt;
    // "36 35 98:0 ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS"
    for (std::string_view line : split(mountinfo, '\n')) {
        const std::vector<std::string_view> fields = split(line, ' ');
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        // The number of optional fields varies, so the file system type is found as the field
        // after the lone dash. At least six fields makes the indexes 3 and 4 below valid.
        if (fields.size() < 6 || dash == fields.end() || dash + 1 == fields.end() || dash[1] != "cgroup2")
            continue;
        const fs::path root = unescaped(fields[3]);
        // With root "/" the group "/a/b" becomes "a/b"; with root "/a/b" it becomes "."; with root
        // "/c" it starts with ".." and the mount is passed over.
        const fs::path below = fs::path(*own).lexically_relative(root);
        // A group outside what this mount shows (a cgroup namespace's "/.." paths) has no folder in it.
        if (below.empty() || *below.begin() == "..")
            continue;
        return Group{unescaped(fields[4]), below == "." ? fs::path() : below};
    }
    return std::nullopt;
}

std::optional<uint64_t> AvailableMemory::leftUnderLimits(const Group& group)
{
    // For the mount point M and the path "a/b" this reads M, M/a and M/a/b, because a limit on a
    // parent also binds the groups below it.
    std::optional<uint64_t> least = leftIn(group.mountPoint);
    fs::path folder = group.mountPoint;
    for (const fs::path& part : group.path) {
        folder /= part;
        const std::optional<uint64_t> left = leftIn(folder);
        if (left && (!least || *left < *least))
            least = left;
    }
    return least;
}

}
