/*
 * Records which file a model was converted from, by name and SHA-256, and carries that through
 * GGUF metadata. addTo and read use the same two keys, so what one writes the other finds.
 */
#include "ModelSource.h"

#include "GgufModelWriter.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace mlrt {

Result<ModelSource> ModelSource::of(const std::string& path, const uint8_t* data, size_t size)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return Error{Error::Code::outOfMemory, "Cannot start a SHA-256 digest"};
    // Blocks of 4 MB: 9 MB are hashed as 4, 4 and 1, the last cut short by the min.
    constexpr size_t block = size_t(1) << 22;
    for (size_t at = 0; at < size; at += block)
        EVP_DigestUpdate(context.get(), data + at, std::min(block, size - at));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    ModelSource source;
    source.fileName = std::filesystem::path(path).filename().string();
    // Two hex digits and the terminator; the 32 digest bytes become 64 lowercase characters.
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        source.sha256 += pair;
    }
    return source;
}

std::optional<ModelSource> ModelSource::read(const GgufFile& file)
{
    std::optional<std::string> name = file.string(fileKey);
    std::optional<std::string> digest = file.string(sha256Key);
    // Half a record counts as none.
    if (!name || !digest)
        return std::nullopt;
    return ModelSource{*name, *digest};
}

void ModelSource::addTo(GgufModelWriter& writer) const
{
    writer.setString(fileKey, fileName);
    writer.setString(sha256Key, sha256);
}

}
