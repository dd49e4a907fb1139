#pragma once

#include "mlrt/MappedFile.h"
#include "mlrt/Result.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mlrt {

// A zip file read through a read-only mapping: the central directory is checked entry by entry, and
// an entry's bytes, checked against their CRC-32, are handed out as a view of the mapping (stored entries, as PyTorch and numpy
// write them) or inflated into memory the view then owns (deflated entries). A reader that needs only the
// first bytes of an entry holds only those: the rest is inflated through a small buffer for the CRC-32 alone.
class ZipArchive {
public:
    struct Entry {
        std::string name;
        uint16_t method = 0;
        uint64_t compressedSize = 0;
        uint64_t size = 0;
        uint64_t localHeaderOffset = 0;
        uint32_t crc = 0;
    };

    // Bytes of one entry; they stay valid as long as this value or a copy lives.
    class Bytes {
    public:
        Bytes() = default;
        Bytes(MappedFile file, const uint8_t* data, size_t size) : m_file(std::move(file)), m_data(data), m_size(size) {}
        explicit Bytes(std::shared_ptr<std::vector<uint8_t>> owned)
            : m_owned(std::move(owned)), m_data(m_owned->data()), m_size(m_owned->size()) {}
        const uint8_t* data() const { return m_data; }
        size_t size() const { return m_size; }

    private:
        MappedFile m_file;
        std::shared_ptr<std::vector<uint8_t>> m_owned;
        const uint8_t* m_data = nullptr;
        size_t m_size = 0;
    };

    static Result<ZipArchive> open(const std::string& path);

    const std::vector<Entry>& entries() const { return m_entries; }
    const Entry* find(const std::string& name) const;
    // An entry that would be larger than `maxSize` is refused before any of it is inflated; of the rest,
    // the first `kept` bytes are handed out.
    Result<Bytes> read(const Entry& entry, uint64_t maxSize = UINT64_MAX, uint64_t kept = UINT64_MAX) const;
    // The first `count` bytes of an entry, or all of a shorter one, inflating no further: unchecked, since
    // the CRC-32 covers the whole entry, so what they say is trusted only once `read` has checked it.
    Result<Bytes> peek(const Entry& entry, uint64_t count) const;
    const std::string& path() const { return m_path; }

private:
    Status readDirectory();
    // Where the entry's data lies, from its local header, which must carry the entry's own name.
    Result<uint64_t> dataStart(const Entry& entry) const;
    Result<Bytes> extract(const Entry& entry, uint64_t maxSize, uint64_t kept, bool whole) const;
    Result<Bytes> inflateEntry(const Entry& entry, const uint8_t* bytes, uint64_t kept, bool whole) const;

    std::string m_path;
    MappedFile m_file;
    std::vector<Entry> m_entries;
};

}
