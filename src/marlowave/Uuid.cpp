/*
 * Makes random UUIDs from a generator kept per thread, so concurrent callers share no state and
 * need no lock.
 */
#include "Uuid.h"

#include <cstdint>
#include <cstdio>
#include <random>

namespace marlowave {

std::string makeUuid()
{
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uint64_t high = generator();
    std::uint64_t low = generator();
    high = (high & ~0xF000ull) | 0x4000ull;                // version 4
    // The top two bits become 10, so the fourth group starts with 8, 9, A or B.
    low = (low & ~(3ull << 62)) | (2ull << 62);            // RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(high >> 32),
                  static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFFF),
                  static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFull));
    return text;
}

}
