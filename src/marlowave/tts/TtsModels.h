#pragma once

#include "TtsVariant.h"
#include "marlowave/AppLogger.h"
#include "marlowave/Result.h"

#include <mlrt/Model.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace marlowave {

// The loaded Kokoro models, one per variant, and the operations that place, fetch, load and warm them.
struct TtsModels {
    std::map<TtsVariant, mlrt::Model> kokoroModels;

    std::optional<mlrt::Model> model(TtsVariant variant) const;
    std::set<TtsVariant> availableVariants() const;

    // ~/.cache/marlowave, created when missing.
    static Result<std::string> cacheDirectoryURL();
    // Absent or empty means both. Converted from the published checkpoint when missing; a model that fails
    // to load is converted once more, and the first failure is the answer when that fails too.
    static Result<TtsModels> download(const std::optional<std::set<TtsVariant>>& variants = std::nullopt);
    static std::vector<TtsVariant> variantsToLoad(const std::optional<std::set<TtsVariant>>& variants);
    // One prediction on neutral inputs; a failure is only logged.
    static void warmUp(const mlrt::Model& model, TtsVariant variant);

    static const AppLogger& logger();
};

}
