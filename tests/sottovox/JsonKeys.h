#pragma once

#include "sottovox/JsonCoding.h"

#include <string>
#include <vector>

// An object's keys in the order they were written.
inline std::vector<std::string> keysOf(const sottovox::Json& object)
{
    std::vector<std::string> keys;
    for (const auto& item : object.items())
        keys.push_back(item.key());
    return keys;
}
