/*
 * Computes file digests with OpenSSL and returns them as hex text. The public functions differ
 * only in the hash method and in the header hashed ahead of the contents; one shared routine does
 * the reading, hashing and formatting.
 */
#include "FileDigest.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace mlrt {
namespace {

// The digest of `header` followed by the file's contents.
Result<std::string> digestOfFile(const std::string& path, const EVP_MD* method, const std::string& header)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Error{errno == ENOENT ? Error::Code::fileNotFound : Error::Code::ioFailed,
                     "Could not read " + path + ": " + std::strerror(errno)};
    // The smart pointer frees the context on every return path.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), method, nullptr) != 1)
        return Error{Error::Code::outOfMemory, std::string("Could not start a ") + EVP_MD_get0_name(method) + " digest"};
    EVP_DigestUpdate(context.get(), header.data(), header.size());
    std::vector<char> block(1 << 20);
    // The last read usually comes up short and ends the loop, but gcount still gives the bytes it
    // got, so the tail is hashed too. An empty file adds zero bytes.
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        EVP_DigestUpdate(context.get(), block.data(), static_cast<size_t>(in.gcount()));
    }
    // Reaching the end also stops the loop; only bad() tells a real read error from it.
    if (in.bad())
        return Error{Error::Code::ioFailed, "Could not read " + path + ": the read failed"};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    static const char* const digits = "0123456789abcdef";
    std::string hex;
    // High four bits first: the byte 0xAF becomes "af".
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 15];
    }
    return hex;
}

}

Result<std::string> sha256OfFile(const std::string& path)
{
    return digestOfFile(path, EVP_sha256(), "");
}

Result<std::string> sha1OfFile(const std::string& path)
{
    return digestOfFile(path, EVP_sha1(), "");
}

Result<std::string> gitBlobHashOfFile(const std::string& path)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error)
        return Error{error == std::errc::no_such_file_or_directory ? Error::Code::fileNotFound : Error::Code::ioFailed,
                     "Could not read " + path + ": " + error.message()};
    // The zero byte is appended as a string of length one, since a literal would end at it. A file
    // of 5 bytes gets the 7-byte header "blob 5" plus zero. The size is taken before the contents
    // are read, so the file must not change in between.
    return digestOfFile(path, EVP_sha1(), "blob " + std::to_string(size) + std::string(1, '\0'));
}

}
