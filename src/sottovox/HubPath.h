#pragma once

#include <string>
#include <string_view>

namespace sottovox {

// Checks on names that come from a hub listing or a caller: nothing they name may leave its folder.
struct HubPath {
    // Relative and "/"-separated: not absolute, no empty, "." or ".." segment, no backslash or control character.
    static bool isSafeRelative(std::string_view path);
    // One such segment.
    static bool isPlainComponent(std::string_view name);
    // "owner/name", each a plain component.
    static bool isRepositoryId(std::string_view repository);
    static int depth(std::string_view path);
};

} // namespace sottovox
