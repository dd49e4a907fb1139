/*
 * Hashes a file block by block, so memory use stays at one block of 1 MiB however large the file
 * is.
 */
#include "Sha256.h"

#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

namespace marlowave {

Result<std::string> sha256OfFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Error{Error::Kind::fileSystem, "Could not read " + path, 0, path};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return Error{Error::Kind::integrity, "Could not start a SHA-256 digest"};
    std::vector<char> block(1 << 20);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        // The last read usually comes up short and puts the stream in a failed state, so gcount,
        // not the block size, says how many bytes to hash. An empty file adds 0 bytes and gives
        // the digest of empty input.
        EVP_DigestUpdate(context.get(), block.data(), static_cast<size_t>(in.gcount()));
    }
    // Reaching the end also stops the loop; only bad() marks a real read error.
    if (in.bad())
        return Error{Error::Kind::fileSystem, "Could not read " + path, 0, path};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        // Two digits and the terminator fill the three characters: byte 10 becomes "0a".
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

}
