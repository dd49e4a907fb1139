#include "LeftoverFiles.h"

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace marlowave {

namespace {

constexpr auto quietTime = std::chrono::minutes(1);

bool named(const std::string& name, const std::string& prefix, const std::string& suffix)
{
    return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix);
}

bool recentlyChanged(const fs::path& path)
{
    std::error_code error;
    const auto changed = fs::last_write_time(path, error);
    return error || fs::file_time_type::clock::now() - changed < quietTime;
}

// The exclusive lock is granted only when no live process holds its shared one; the name goes while
// this process holds it, so no other cleaner or owner can take the file in between.
bool removeUnlocked(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}

}

bool LeftoverFiles::lock(int fd)
{
    return ::flock(fd, LOCK_SH) == 0;
}

int LeftoverFiles::remove(const std::string& folder, const std::string& prefix, const std::string& suffix)
{
    std::error_code error;
    int removed = 0;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::path& path = it->path();
        std::error_code typeError;
        if (!named(path.filename().string(), prefix, suffix) || !it->is_regular_file(typeError) || recentlyChanged(path))
            continue;
        removed += removeUnlocked(path) ? 1 : 0;
    }
    return removed;
}

}
