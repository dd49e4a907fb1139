#pragma once

#include "model/Result.h"

#include <QString>

#include <cstdint>
#include <vector>

// The keysyms that type the text, one a character; an error naming the first character no key can type.
Result<std::vector<uint32_t>> keysymsForText(const QString& text);
