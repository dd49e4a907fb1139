/*
 * Declares the element types of arrays, with their sizes in bytes and a two-way mapping to text
 * names.
 */
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mlrt {

// Element types a multi-array can hold.
enum class ElementType { float16, float32, float64, int32 };

size_t elementSize(ElementType type);
std::string_view elementTypeName(ElementType type);
std::optional<ElementType> elementTypeFromName(std::string_view name);

}
