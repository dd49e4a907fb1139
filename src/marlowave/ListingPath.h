#pragma once

#include <string>
#include <string_view>

namespace marlowave {

// Checks on paths that a hub listing names: the listing comes from the network and is not trusted.
struct ListingPath {
    // Relative, "/"-separated, no empty, "." or ".." segments, no backslashes or control characters.
    static bool isSafe(std::string_view path);
    // Whether `path` lies below `parent`; every path lies below the root, the empty parent.
    static bool isChildOf(std::string_view path, std::string_view parent);
    // The last non-empty "/"-separated component; empty when there is none.
    static std::string lastComponent(std::string_view path);
    // The first non-empty "/"-separated component; empty when there is none.
    static std::string firstComponent(std::string_view path);
};

}
