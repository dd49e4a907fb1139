#pragma once

#include "GgufFile.h"
#include "Result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace mlrt {

class GgufModelWriter;

// Where a converted model came from: the source file's name and the SHA-256 of its bytes, kept in
// the metadata of every folder made from it as "mlrt.source.file" and "mlrt.source.sha256".
struct ModelSource {
    std::string fileName;
    std::string sha256;

    static inline const std::string fileKey = "mlrt.source.file";
    static inline const std::string sha256Key = "mlrt.source.sha256";

    // The digest is taken over the bytes in blocks, so a mapped file is read through once.
    static Result<ModelSource> of(const std::string& path, const uint8_t* data, size_t size);
    static std::optional<ModelSource> read(const GgufFile& file);
    void addTo(GgufModelWriter& writer) const;
};

}
