/*
 * Describes the machine from text files under /proc and /sys, and makes paths absolute. Each
 * machine query keeps its answer in a function-local static, so the first call computes it and
 * later calls return the same string. The CPU queries share one cached copy of /proc/cpuinfo and
 * split its lines at the first colon. A key that is not found gives empty text, not an error.
 */
#include "PlatformInfo.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace sottovox {
namespace {

std::string readFile(const char* path)
{
    std::ifstream file(path);
    std::ostringstream text;
    // Copies until the end of the file and needs no size in advance, which matters because files
    // under /proc report a size of zero. A file that did not open leaves the text empty.
    text << file.rdbuf();
    return text.str();
}

const std::string& cpuInfo()
{
    static const std::string text = readFile("/proc/cpuinfo");
    return text;
}

std::string trimmed(const std::string& text)
{
    std::size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos)
        return {};
    // Turns two positions into a length: for " ab\n" the first is 1 and the last is 2, which gives
    // 2 characters.
    return text.substr(first, text.find_last_not_of(" \t\n") - first + 1);
}

// Distinct (physical id, core id) pairs; without them every processor counts as a core.
std::string countCores(const std::string& text)
{
    // A set, so threads of one core count once: processors listing 0/0, 0/1, 0/0 and 0/1 make two
    // cores.
    std::set<std::string> cores;
    std::istringstream lines(text);
    std::string physical;
    for (std::string line; std::getline(lines, line);) {
        std::string key = trimmed(line.substr(0, line.find(':')));
        std::string value = line.find(':') == std::string::npos ? "" : trimmed(line.substr(line.find(':') + 1));
        // The physical id is remembered for the "core id" line that follows it, so this relies on
        // that order within a processor's block.
        if (key == "physical id")
            physical = value;
        else if (key == "core id")
            cores.insert(physical + "/" + value);
    }
    // The fallback uses the cached count for this machine, not a count made from the text
    // argument.
    return cores.empty() ? PlatformInfo::cpuThreadCount() : std::to_string(cores.size());
}

std::string countProcessors(const std::string& text)
{
    int count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (trimmed(line.substr(0, line.find(':'))) == "processor")
            ++count;
    }
    return std::to_string(count);
}

} // namespace

std::string PlatformInfo::cpuInfoValue(const std::string& text, const std::string& key)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::size_t colon = line.find(':');
        if (colon != std::string::npos && trimmed(line.substr(0, colon)) == key)
            return trimmed(line.substr(colon + 1));
    }
    return {};
}

const std::string& PlatformInfo::cpuBrandString()
{
    static const std::string value = [] {
        std::string name = cpuInfoValue(cpuInfo(), "model name");
        // Keys are compared with case, so "Model" does not pick up the numeric "model" line that
        // x86 processors list.
        return name.empty() ? cpuInfoValue(cpuInfo(), "Model") : name;
    }();
    return value;
}

const std::string& PlatformInfo::cpuCoreCount()
{
    static const std::string value = countCores(cpuInfo());
    return value;
}

const std::string& PlatformInfo::cpuThreadCount()
{
    static const std::string value = countProcessors(cpuInfo());
    return value;
}

const std::string& PlatformInfo::cpuVendor()
{
    static const std::string value = cpuInfoValue(cpuInfo(), "vendor_id");
    return value;
}

const std::string& PlatformInfo::cpuFamily()
{
    static const std::string value = cpuInfoValue(cpuInfo(), "cpu family");
    return value;
}

const std::string& PlatformInfo::hardwareModelIdentifier()
{
    // Boards without firmware tables (ARM) name themselves in the device tree; the text ends with a NUL.
    static const std::string value = [] {
        std::string name = trimmed(readFile("/sys/class/dmi/id/product_name"));
        // c_str() ends the string at the first NUL, which trimmed would not remove.
        if (name.empty())
            name = trimmed(readFile("/sys/firmware/devicetree/base/model").c_str());
        return name;
    }();
    return value;
}

std::string PlatformInfo::resolveAbsolutePath(const std::string& path)
{
    std::string expanded = path;
    // Only "~" alone or before a slash is expanded: with HOME set to /home/u, "~/a" becomes
    // "/home/u/a", while "~bob/a" is taken as a relative path.
    if (!path.empty() && path[0] == '~' && (path.size() == 1 || path[1] == '/')) {
        const char* home = std::getenv("HOME");
        expanded = std::string(home ? home : "") + path.substr(1);
    }
    if (!expanded.empty() && expanded[0] == '/')
        return expanded;
    // The parts are joined without being normalized, so "../a" keeps its dots.
    return (std::filesystem::current_path() / expanded).string();
}

} // namespace sottovox
