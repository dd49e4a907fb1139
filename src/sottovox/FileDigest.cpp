/*
 * Reads a file block by block into an OpenSSL digest, so memory use does not grow with file size,
 * then spells the sum out in hex.
 */
#include "FileDigest.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <memory>

namespace sottovox {

std::optional<std::string> sha256Hex(const std::string& path)
{
    // Both handles are released on each return path; unique_ptr skips the deleter for a null
    // handle.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> digest(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!file || !digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    std::array<unsigned char, 1 << 16> block;
    size_t count = 0;
    while ((count = std::fread(block.data(), 1, block.size(), file.get())) > 0)
        EVP_DigestUpdate(digest.get(), block.data(), count);
    // fread returns 0 at the end and on an error alike, so only this check keeps a partial read
    // from yielding a digest.
    if (std::ferror(file.get()))
        return std::nullopt;
    std::array<unsigned char, EVP_MAX_MD_SIZE> sum;
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest.get(), sum.data(), &length);
    static const char* const digits = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: byte 0xA7 becomes "a7".
        hex += digits[sum[i] >> 4];
        hex += digits[sum[i] & 15];
    }
    return hex;
}

} // namespace sottovox
