/*
 * Builds the addresses for model and dataset downloads and reads the proxy settings. Each address
 * starts from baseURL, and the functions that return a Result pass the joined text through
 * checkedURL, which hands it back unchanged or gives an error. The base is looked up on each call,
 * so a later setBaseURL affects only addresses built after it. Proxies come from the environment
 * alone and do not touch the base address.
 */
#include "ModelRegistry.h"

#include "UrlParts.h"

#include <cstdlib>
#include <mutex>

namespace marlowave {
namespace {

// Guards baseOverride, which setBaseURL may write while another thread is building an address.
std::mutex overrideMutex;
std::optional<std::string> baseOverride;

// Copies the value into a string at once, so the caller holds no pointer into the environment. A
// variable set to empty text still counts as set.
std::optional<std::string> environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

}

std::string ModelRegistry::baseURL()
{
    {
        // The override is copied into the return value before the lock is released; the
        // environment is read outside the lock.
        std::lock_guard lock(overrideMutex);
        if (baseOverride)
            return *baseOverride;
    }
    if (auto value = environment("REGISTRY_URL"))
        return *value;
    if (auto value = environment("MODEL_REGISTRY_URL"))
        return *value;
    return defaultEndpoint;
}

void ModelRegistry::setBaseURL(std::string base)
{
    std::lock_guard lock(overrideMutex);
    baseOverride = std::move(base);
}

std::optional<UrlParts> ModelRegistry::hubOrigin()
{
    return UrlParts::parse(baseURL());
}

Result<std::string> ModelRegistry::checkedURL(const std::string& text)
{
    auto parts = UrlParts::parse(text);
    if (!parts)
        return Error{Error::Kind::invalidURL, "Invalid URL construction: " + text};
    // Access tokens and model files must not cross the network in clear; loopback serves tests.
    if (parts->scheme == "http" && !parts->isLoopback())
        return Error{Error::Kind::insecureURL, "Refusing a plain-http registry address: " + text};
    return text;
}

Result<std::string> ModelRegistry::apiModels(const std::string& identifier, const std::string& apiPath)
{
    return checkedURL(baseURL() + "/api/models/" + identifier + "/" + apiPath);
}

Result<std::string> ModelRegistry::apiDatasets(const std::string& identifier, const std::string& apiPath)
{
    return checkedURL(baseURL() + "/api/datasets/" + identifier + "/" + apiPath);
}

// With the default base, identifier "org/name", file "a.json" and revision "main", the path after
// the host is "/org/name/resolve/main/a.json".
Result<std::string> ModelRegistry::resolveModelURL(const std::string& identifier, const std::string& filePath,
                                                   const std::string& revision)
{
    return checkedURL(baseURL() + "/" + identifier + "/resolve/" + revision + "/" + filePath);
}

Result<std::string> ModelRegistry::resolveDatasetURL(const std::string& identifier, const std::string& filePath)
{
    return checkedURL(baseURL() + "/datasets/" + identifier + "/resolve/main/" + filePath);
}

std::string ModelRegistry::datasetResolveBase(const std::string& identifier)
{
    return baseURL() + "/datasets/" + identifier + "/resolve/main";
}

std::optional<ProxyEndpoint> ModelRegistry::proxyEntries(const std::string& value, const std::string& kind)
{
    auto parts = UrlParts::parse(value);
    // A ProxyEndpoint needs a port number, so a value that parses but yields no port is refused
    // too.
    if (!parts || !parts->port) {
        logger().warning("Invalid " + kind + " proxy URL: " + value);
        return std::nullopt;
    }
    logger().info("Configured " + kind + " proxy: " + parts->host + ":" + std::to_string(*parts->port));
    return ProxyEndpoint{parts->host, *parts->port};
}

std::optional<ProxyConfiguration> ModelRegistry::proxyConfiguration()
{
    ProxyConfiguration configuration;
    // The two variables are judged separately: an unusable https_proxy leaves that side empty and
    // does not stop http_proxy from being used.
    if (auto value = environment("https_proxy"))
        configuration.https = proxyEntries(*value, "HTTPS");
    if (auto value = environment("http_proxy"))
        configuration.http = proxyEntries(*value, "HTTP");
    if (!configuration.https && !configuration.http)
        return std::nullopt;
    return configuration;
}

const AppLogger& ModelRegistry::logger()
{
    static const AppLogger logger("ModelRegistry");
    return logger;
}

}
