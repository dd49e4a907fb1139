#pragma once

#include <mlrt/RegularFile.h>

#include <cstdint>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

namespace marlowave {

// An open regular file read as a stream a block at a time, so a parser can go through a large file
// without it ever being held whole. Reading stops at the end, at a read error, or once more than
// maxBytes were read (a file that grew after its size was checked).
class CappedFileBuffer : public std::streambuf {
public:
    CappedFileBuffer(mlrt::RegularFile file, std::string path, std::uint64_t maxBytes);

    // Why reading stopped before the end of the file, or nothing.
    const std::optional<std::string>& failure() const { return m_failure; }
    // The words for a file beyond the cap, the same whether it was beyond it when opened or grew.
    static std::string tooLarge(const std::string& path, std::uint64_t maxBytes);

protected:
    int_type underflow() override;

private:
    mlrt::RegularFile m_file;
    std::string m_path;
    std::uint64_t m_maxBytes;
    std::uint64_t m_read = 0;
    std::vector<char> m_block;
    std::optional<std::string> m_failure;
};

}
