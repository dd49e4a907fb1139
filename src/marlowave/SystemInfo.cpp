/*
 * Collects facts about the machine and the current process from /proc, /sys, uname and sysconf.
 * Two small readers do the file work: one returns the first line of a file, the other the value of
 * a named field, and both return nullopt when there is nothing to read. The host summary is built
 * from them and logged at most once, guarded by a process-wide flag. The memory figures are read
 * afresh from /proc/self/status on each call.
 */
#include "SystemInfo.h"

#include "ByteCount.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>

namespace marlowave {
namespace {

std::optional<std::string> firstLine(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    // Device tree strings end in a NUL byte, which getline keeps, so the line is cut at the first
    // one.
    line.erase(std::find(line.begin(), line.end(), '\0'), line.end());
    return line;
}

// A "Name:   value" line of a /proc file.
std::optional<std::string> procField(const std::string& path, const std::string& name)
{
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // Only a prefix is compared and the first usable match wins, so on a multi-core machine
        // "model name" gives the first processor's entry.
        if (line.rfind(name, 0) != 0)
            continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const size_t start = line.find_first_not_of(" \t", colon + 1);
        return start == std::string::npos ? std::string() : line.substr(start);
    }
    return std::nullopt;
}

std::optional<std::uint64_t> statusKilobytes(const char* name)
{
    auto value = procField("/proc/self/status", name);
    if (!value)
        return std::nullopt;
    // The kernel writes these values like "5120 kB"; stoull stops at the space, and 5120 * 1024
    // gives 5242880 bytes.
    return std::stoull(*value) * 1024;
}

std::atomic<bool> didLog{false};

}

std::optional<std::string> SystemInfo::sysctlString(const std::string& name)
{
    std::string path = "/proc/sys/" + name;
    // The first 10 characters are the "/proc/sys/" prefix, so only the name is rewritten:
    // "kernel.osrelease" becomes /proc/sys/kernel/osrelease.
    std::replace(path.begin() + 10, path.end(), '.', '/');
    auto value = firstLine(path);
    if (!value || value->empty())
        return std::nullopt;
    return value;
}

std::string SystemInfo::chipName()
{
    if (auto model = procField("/proc/cpuinfo", "model name"); model && !model->empty())
        return *model;
    if (auto model = firstLine("/sys/firmware/devicetree/base/model"); model && !model->empty())
        return *model;
    return "UnknownChip";
}

std::string SystemInfo::summary()
{
    utsname host{};
    uname(&host);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    const long configured = sysconf(_SC_NPROCESSORS_CONF);
    const auto memory = static_cast<std::int64_t>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE);
    return std::string("Linux ") + host.release + ", arch=" + host.machine + ", chip=" + chipName() +
           ", cores=" + std::to_string(online) + "/" + std::to_string(configured) + ", mem=" + binaryByteCount(memory) +
           ", rosetta=false";
}

void SystemInfo::logHostEnvironmentOnce(const AppLogger& logger)
{
    // The exchange tests and sets the flag in one atomic step, so of several threads arriving
    // together just one logs.
    if (!didLog.exchange(true))
        logger.info("Host environment: " + summary());
}

std::optional<std::uint64_t> SystemInfo::residentMemoryBytes()
{
    return statusKilobytes("VmRSS");
}

std::optional<std::uint64_t> SystemInfo::peakResidentMemoryBytes()
{
    return statusKilobytes("VmHWM");
}

}
