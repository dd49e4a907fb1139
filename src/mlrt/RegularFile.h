#pragma once

#include "Result.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace mlrt {

// A file open for reading, refused at once unless it is a regular file: opening a named pipe waits for a
// writer, and a device or /proc file may never end.
class RegularFile {
public:
    static Result<RegularFile> open(const std::string& path);
    // Far beyond any tokenizer, vocabulary or configuration a model is published with.
    static constexpr std::uint64_t maxModelTextBytes = 64u << 20;

    // The whole file, refused beyond `maxBytes` and on any read error.
    static Result<std::string> read(const std::string& path, std::uint64_t maxBytes);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    int descriptor() const { return m_fd; }
    std::uint64_t size() const { return m_size; }
    // Reads exactly `count` bytes at `offset`; false on an error or the end of the file.
    bool readAt(std::uint64_t offset, void* out, std::size_t count) const;

private:
    RegularFile(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}

    int m_fd = -1;
    std::uint64_t m_size = 0;
};

}
