#pragma once

#include "mlrt/GgufModelWriter.h"
#include "mlrt/ModelSource.h"
#include "mlrt/Result.h"

#include <string>
#include <vector>

namespace mlrt {

// The published files a converted model was made from, each with its SHA-256, and their licence,
// kept in the model's metadata ("mlrt.source.file", "mlrt.source.sha256", "mlrt.source.licence";
// several files are joined with "; ").
struct LicensedSource {
    std::vector<ModelSource> files;
    std::string licence;

    static inline const std::string licenceKey = "mlrt.source.licence";

    static Result<LicensedSource> of(const std::vector<std::string>& paths, std::string licence);
    void addTo(GgufModelWriter& writer) const;
};

}
