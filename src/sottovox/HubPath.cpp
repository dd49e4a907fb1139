/*
 * Checks paths as plain text, segment by segment, without touching the file system.
 */
#include "HubPath.h"

#include <algorithm>

namespace sottovox {

bool HubPath::isPlainComponent(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // The bytes are read as unsigned, so UTF-8 bytes from 0x80 up pass instead of comparing as
    // negative.
    return std::none_of(name.begin(), name.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f || c == '/' || c == '\\'; });
}

bool HubPath::isSafeRelative(std::string_view path)
{
    size_t start = 0;
    while (true) {
        const size_t end = path.find('/', start);
        // An empty path, "/a", "a/" and "a//b" each yield an empty segment and fail here.
        if (!isPlainComponent(path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)))
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

bool HubPath::isRepositoryId(std::string_view repository)
{
    return isSafeRelative(repository) && depth(repository) == 2;
}

int HubPath::depth(std::string_view path)
{
    return static_cast<int>(std::count(path.begin(), path.end(), '/')) + 1;
}

} // namespace sottovox
