/*
 * A stream buffer that reads a file block by block and ends the stream with a stored message once
 * reading fails or the byte limit is passed.
 */
#include "CappedFileBuffer.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace marlowave {

namespace {

constexpr std::size_t blockBytes = 1 << 16;

}

CappedFileBuffer::CappedFileBuffer(mlrt::RegularFile file, std::string path, std::uint64_t maxBytes)
    : m_file(std::move(file)), m_path(std::move(path)), m_maxBytes(maxBytes), m_block(blockBytes)
{
}

std::string CappedFileBuffer::tooLarge(const std::string& path, std::uint64_t maxBytes)
{
    return path + " is larger than the " + std::to_string(maxBytes) + " bytes allowed";
}

CappedFileBuffer::int_type CappedFileBuffer::underflow()
{
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    // A failure is final: later calls report the end without reading again.
    if (m_failure)
        return traits_type::eof();
    ssize_t count = 0;
    // A read interrupted by a signal is retried.
    do
        count = ::read(m_file.descriptor(), m_block.data(), m_block.size());
    while (count < 0 && errno == EINTR);
    if (count < 0)
        m_failure = "Cannot read " + m_path + ": " + std::strerror(errno);
    else if ((m_read += std::uint64_t(count)) > m_maxBytes)
        m_failure = tooLarge(m_path, m_maxBytes);
    // Exactly maxBytes is accepted. The block that crosses the limit is withheld entirely, as setg
    // is not reached.
    if (count <= 0 || m_failure)
        return traits_type::eof();
    setg(m_block.data(), m_block.data(), m_block.data() + count);
    return traits_type::to_int_type(*gptr());
}

}
