#pragma once

#include <cstdint>
#include <string>

namespace marlowave {

// Byte counts for people, counted in powers of 1024: "512 bytes", "1.5 KB", "50 MB".
std::string binaryByteCount(std::int64_t bytes);

}
