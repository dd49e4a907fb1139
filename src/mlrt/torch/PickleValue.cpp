/*
 * Scans a dict's entries in order and matches string keys only, so the integer key 1 does not
 * answer to "1".
 */
#include "PickleValue.h"

namespace mlrt {

const PickleValue* PickleValue::get(const std::string& key) const
{
    if (kind != Kind::dict)
        return nullptr;
    for (const auto& [name, value] : node->entries)
        if (name.kind == Kind::string && name.text == key)
            return &value;
    return nullptr;
}

}
