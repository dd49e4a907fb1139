#pragma once

#include "MappedFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace mlrt {

// A mapped file's bytes in private memory laid out in 2 MB pages where the system allows them. The
// products read every weight again for each tile of frames, and a matrix over 4 kB file pages spans
// hundreds of TLB entries where 2 MB pages take one or two: the encoder runs a few percent faster.
// The copy goes slice by slice and gives each slice's file pages back as it goes, so loading never holds
// the model twice. Empty when the memory cannot be had; the caller then reads the mapping itself.
class ResidentCopy {
public:
    static ResidentCopy of(const MappedFile& file);

    // Whether a copy of `bytes` fits in the memory `available` (nothing when unknown), and why, for the log.
    struct Room {
        bool enough = false;
        std::string reason;
    };
    static Room roomFor(uint64_t bytes, std::optional<uint64_t> available);
    // The copy of the model file at `path` where there is room for it, else empty; one line of the log says
    // which, and why.
    static ResidentCopy ifRoom(const MappedFile& file, const std::string& path, std::optional<uint64_t> available);

    const uint8_t* data() const { return m_pages ? m_pages->data : nullptr; }
    size_t size() const { return m_pages ? m_pages->size : 0; }

private:
    struct Pages {
        uint8_t* data = nullptr;
        size_t size = 0;
        ~Pages();
    };

    std::shared_ptr<Pages> m_pages;
};

}
