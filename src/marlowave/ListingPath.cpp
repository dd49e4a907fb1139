/*
 * Splits paths at "/" without copying them and answers questions about the parts. The checks work
 * on the text alone and never touch the file system.
 */
#include "ListingPath.h"

#include <vector>

namespace marlowave {
namespace {

// Empty parts are kept, so isSafe can see them: "a//b" gives "a", "" and "b". The parts are views
// into path and must not outlive its text.
std::vector<std::string_view> components(std::string_view path)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    // The comparison includes the end so that "a/" yields a last empty part.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

}

bool ListingPath::isSafe(std::string_view path)
{
    if (path.empty() || path.front() == '/')
        return false;
    // Read as unsigned, bytes from 0x80 up, as in UTF-8 names, do not turn negative and fail the
    // control character test.
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7f || c == '\\')
            return false;
    }
    for (std::string_view part : components(path)) {
        if (part.empty() || part == "." || part == "..")
            return false;
    }
    return true;
}

bool ListingPath::isChildOf(std::string_view path, std::string_view parent)
{
    if (parent.empty())
        return true;
    // The slash test keeps "ab/c" from counting as a child of "a", and the length test does the
    // same for "a/".
    return path.size() > parent.size() + 1 && path.substr(0, parent.size()) == parent && path[parent.size()] == '/';
}

std::string ListingPath::lastComponent(std::string_view path)
{
    auto parts = components(path);
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (!it->empty())
            return std::string(*it);
    }
    return {};
}

std::string ListingPath::firstComponent(std::string_view path)
{
    for (std::string_view part : components(path)) {
        if (!part.empty())
            return std::string(part);
    }
    return {};
}

}
