#pragma once

#include "AppLogger.h"
#include "ProxyConfiguration.h"
#include "Result.h"
#include "UrlParts.h"

#include <optional>
#include <string>

namespace marlowave {

// Where model downloads come from: the hub's base address, its endpoint addresses and the proxies.
class ModelRegistry {
public:
    static inline const std::string defaultEndpoint = "https://huggingface.co";

    // The override if set, else REGISTRY_URL, else MODEL_REGISTRY_URL, else the default; read afresh.
    static std::string baseURL();
    // Set before downloads start; there is no way back to the environment.
    static void setBaseURL(std::string base);
    // The scheme, host and port of the base address in force; nothing when it does not parse.
    static std::optional<UrlParts> hubOrigin();

    static Result<std::string> apiModels(const std::string& identifier, const std::string& apiPath);
    static Result<std::string> apiDatasets(const std::string& identifier, const std::string& apiPath);
    static Result<std::string> resolveModelURL(const std::string& identifier, const std::string& filePath,
                                               const std::string& revision = "main");
    static Result<std::string> resolveDatasetURL(const std::string& identifier, const std::string& filePath);
    static std::string datasetResolveBase(const std::string& identifier);

    // From https_proxy and http_proxy; nothing when neither names a usable proxy.
    static std::optional<ProxyConfiguration> proxyConfiguration();
    // One variable's value as a proxy of kind "HTTPS" or "HTTP"; a warning and nothing when unusable.
    static std::optional<ProxyEndpoint> proxyEntries(const std::string& value, const std::string& kind);

    static const AppLogger& logger();

private:
    static Result<std::string> checkedURL(const std::string& text);
};

}
