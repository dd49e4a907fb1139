#pragma once

#include "Result.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace mlrt {

// A whole file mapped read-only into memory; the mapping goes with the last copy.
class MappedFile {
public:
    static Result<MappedFile> open(const std::string& path);

    const uint8_t* data() const { return m_mapping ? m_mapping->data : nullptr; }
    size_t size() const { return m_mapping ? m_mapping->size : 0; }

private:
    struct Mapping {
        const uint8_t* data = nullptr;
        size_t size = 0;
        ~Mapping();
    };

    std::shared_ptr<Mapping> m_mapping;
};

}
