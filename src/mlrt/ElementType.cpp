/*
 * Gives the byte size of each element type and translates between types and their names through
 * one shared table, so both directions agree.
 */
#include "ElementType.h"

#include <array>
#include <utility>

namespace mlrt {

namespace {

constexpr std::array<std::pair<ElementType, std::string_view>, 4> names{{
    {ElementType::float16, "float16"},
    {ElementType::float32, "float32"},
    {ElementType::float64, "float64"},
    {ElementType::int32, "int32"},
}};

}

size_t elementSize(ElementType type)
{
    switch (type) {
    case ElementType::float16:
        return 2;
    case ElementType::float64:
        return 8;
    case ElementType::float32:
    case ElementType::int32:
        return 4;
    }
    // Reached only by a value outside the enumerators.
    return 4;
}

std::string_view elementTypeName(ElementType type)
{
    for (const auto& [known, name] : names)
        if (known == type)
            return name;
    // This word is not in the table, so elementTypeFromName does not turn it back into a type.
    return "unknown";
}

std::optional<ElementType> elementTypeFromName(std::string_view name)
{
    for (const auto& [type, known] : names)
        if (known == name)
            return type;
    return std::nullopt;
}

}
