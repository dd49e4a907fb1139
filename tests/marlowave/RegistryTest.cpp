#include "LogRecorder.h"
#include "ScopedEnvironment.h"

#include "marlowave/ModelRegistry.h"

#include <gtest/gtest.h>

using namespace marlowave;

TEST(ModelRegistry, BaseComesFromRegistryUrlBeforeModelRegistryUrl)
{
    ScopedEnvironment env({{"REGISTRY_URL", std::nullopt}, {"MODEL_REGISTRY_URL", std::nullopt}});
    EXPECT_EQ(ModelRegistry::baseURL(), ModelRegistry::defaultEndpoint);
    env.set("MODEL_REGISTRY_URL", "https://mirror-b.test");
    EXPECT_EQ(ModelRegistry::baseURL(), "https://mirror-b.test");
    env.set("REGISTRY_URL", "https://mirror-a.test/");
    EXPECT_EQ(ModelRegistry::baseURL(), "https://mirror-a.test/");
    EXPECT_EQ(ModelRegistry::resolveModelURL("Kestrelin/kokoro-82m-coreml", "vocab_index.json").value(),
              "https://mirror-a.test//Kestrelin/kokoro-82m-coreml/resolve/main/vocab_index.json");
    env.set("REGISTRY_URL", "https://mirror-a.test");
    EXPECT_EQ(ModelRegistry::apiModels("o/n", "tree/main").value(), "https://mirror-a.test/api/models/o/n/tree/main");
    EXPECT_EQ(ModelRegistry::apiDatasets("o/d", "x").value(), "https://mirror-a.test/api/datasets/o/d/x");
    EXPECT_EQ(ModelRegistry::resolveDatasetURL("o/d", "f").value(), "https://mirror-a.test/datasets/o/d/resolve/main/f");
    EXPECT_EQ(ModelRegistry::datasetResolveBase("o/d"), "https://mirror-a.test/datasets/o/d/resolve/main");
}

TEST(ModelRegistry, PlainHttpBasesAreRefusedUnlessLoopback)
{
    ScopedEnvironment env({{"REGISTRY_URL", "http://mirror.test"}});
    auto refused = ModelRegistry::apiModels("o/n", "tree/main");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Error::Kind::insecureURL);
    for (const char* base : {"http://127.0.0.1:8080", "http://localhost:1", "http://[::1]:2"}) {
        env.set("REGISTRY_URL", base);
        EXPECT_TRUE(ModelRegistry::apiModels("o/n", "tree/main")) << base;
    }
    env.set("REGISTRY_URL", "not a url");
    auto invalid = ModelRegistry::resolveModelURL("o/n", "f");
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().message, "Invalid URL construction: not a url/o/n/resolve/main/f");
}

TEST(ModelRegistry, ProxyVariablesNeedAHostAndAPort)
{
    struct Case {
        const char* value;
        bool accepted;
    };
    const Case cases[] = {{"http://proxy.test:3128", true}, {"proxy.test:3128", false},
                          {"http://proxy.test", false},     {"", false},
                          {"http://user:secret@p.test:8080", true}};
    for (const Case& c : cases) {
        LogRecorder recorder;
        auto endpoint = ModelRegistry::proxyEntries(c.value, "HTTPS");
        EXPECT_EQ(endpoint.has_value(), c.accepted) << c.value;
        ASSERT_EQ(recorder.messages().size(), 1u);
        if (!c.accepted) {
            EXPECT_EQ(recorder.messages(AppLogger::Level::warning)[0], std::string("Invalid HTTPS proxy URL: ") + c.value);
        }
    }
    LogRecorder recorder;
    ScopedEnvironment env({{"https_proxy", "http://secure.test:443"}, {"http_proxy", "http://plain.test:80"}});
    auto configuration = ModelRegistry::proxyConfiguration();
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->https->host, "secure.test");
    EXPECT_EQ(configuration->https->port, 443);
    EXPECT_EQ(configuration->http->host, "plain.test");
    EXPECT_EQ(recorder.messages(), (std::vector<std::string>{"Configured HTTPS proxy: secure.test:443",
                                                             "Configured HTTP proxy: plain.test:80"}));
    env.set("https_proxy", std::nullopt);
    env.set("http_proxy", std::nullopt);
    EXPECT_FALSE(ModelRegistry::proxyConfiguration());
}
