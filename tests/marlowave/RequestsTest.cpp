#include "FakeHub.h"
#include "LogRecorder.h"
#include "ScopedEnvironment.h"

#include "marlowave/DownloadUtils.h"

#include <gtest/gtest.h>

using namespace marlowave;

namespace {

const char* repoPath = "/Kestrelin/kokoro-82m-coreml/resolve/main/config.json";

class HubRequests : public ::testing::Test {
protected:
    void SetUp() override { hub.addFile("Kestrelin/kokoro-82m-coreml/config.json", "{\"ok\":true}"); }
    std::string url() const { return hub.url() + repoPath; }

    FakeHub& hub = FakeHub::shared();
    std::vector<double> waits;
    DownloadUtils::Sleeper sleeper = [this](double seconds) { waits.push_back(seconds); };
};

}

TEST_F(HubRequests, RateLimitsAreRetriedWithDoublingWaitsThenSucceed)
{
    hub.setRules({{"statuses", {{repoPath, {429, 503, 429}}}}});
    LogRecorder recorder;
    auto body = DownloadUtils::fetchWithRetry(url(), "config.json", 4, 1.0, sleeper);
    ASSERT_TRUE(body) << body.error().message;
    EXPECT_EQ(body.value(), "{\"ok\":true}");
    EXPECT_EQ(waits, (std::vector<double>{1.0, 2.0, 4.0}));
    const std::string hint = "Set HF_TOKEN or HUGGINGFACEHUB_API_TOKEN for higher limits. ";
    EXPECT_EQ(recorder.messages(AppLogger::Level::warning),
              (std::vector<std::string>{
                  "Rate limit (HTTP 429) while downloading config.json. " + hint + "Retrying in 1.0s.",
                  "Rate limit (HTTP 503) while downloading config.json. " + hint + "Retrying in 2.0s.",
                  "Rate limit (HTTP 429) while downloading config.json. " + hint + "Retrying in 4.0s."}));
}

TEST_F(HubRequests, TheLastFailureIsReturnedWithoutAWarning)
{
    struct Case {
        int status;
        const char* mime;
        Error::Kind kind;
    };
    // 503 with an HTML page is a rate limit: the status is looked at before the content.
    const Case cases[] = {{429, "", Error::Kind::rateLimited},
                          {503, "", Error::Kind::rateLimited},
                          {200, "TEXT/HTML", Error::Kind::unexpectedContent},
                          {200, "application/octet-stream", Error::Kind::unexpectedContent}};
    for (const Case& c : cases) {
        if (c.status != 200)
            hub.setRules({{"statuses", {{repoPath, {c.status}}}}});
        else
            hub.setRules({{"html", {{repoPath, c.mime}}}});
        LogRecorder recorder;
        auto body = DownloadUtils::fetchWithRetry(url(), "config.json", 1, 1.0, sleeper);
        ASSERT_FALSE(body);
        EXPECT_EQ(body.error().kind, c.kind) << c.status << c.mime;
        EXPECT_TRUE(recorder.messages().empty());
        const std::string expected =
            c.kind == Error::Kind::rateLimited
                ? "Hugging Face rate limit encountered: HTTP " + std::to_string(c.status)
                : std::string("Unexpected Hugging Face content (") +
                      (std::string(c.mime) == "TEXT/HTML" ? "text/html" : c.mime) + "): \n<!DOCTYPE HTML>";
        EXPECT_EQ(body.error().message.substr(0, expected.size()), expected);
    }
    EXPECT_TRUE(waits.empty());
}

TEST_F(HubRequests, UnexpectedContentWarningCarriesTheSnippetAndTokenDropsTheHint)
{
    ScopedEnvironment env({{"HF_TOKEN", ""}});
    hub.setRules({{"statuses", {{repoPath, {429}}}}});
    LogRecorder recorder;
    ASSERT_TRUE(DownloadUtils::fetchWithRetry(url(), "config.json", 2, 0.5, sleeper));
    EXPECT_EQ(recorder.messages(AppLogger::Level::warning),
              std::vector<std::string>{"Rate limit (HTTP 429) while downloading config.json. Retrying in 0.5s."});
}

TEST(BearerHeader, TokenGoesOnlyToTheHubHostOverHttps)
{
    ScopedEnvironment env({{"REGISTRY_URL", "https://hub.test"},
                           {"HF_TOKEN", std::nullopt},
                           {"HUGGINGFACEHUB_API_TOKEN", "second"},
                           {"HUGGING_FACE_HUB_TOKEN", "third"}});
    const auto authorization = [](const std::string& url) -> std::optional<std::string> {
        const Result<DownloadUtils::Request> request = DownloadUtils::makeRequest(url);
        for (const std::string& header : request->headers) {
            if (header.rfind("Authorization: ", 0) == 0)
                return header.substr(15);
        }
        return std::nullopt;
    };
    EXPECT_EQ(authorization("https://hub.test/o/n/resolve/main/f"), "Bearer second");
    EXPECT_EQ(authorization("https://elsewhere.test/o/n/resolve/main/f"), std::nullopt);
    EXPECT_EQ(authorization("http://hub.test/o/n/resolve/main/f"), std::nullopt);
    env.set("HF_TOKEN", "");
    EXPECT_EQ(authorization("https://HUB.test/x"), "Bearer ");
    env.set("HF_TOKEN", std::nullopt);
    env.set("HUGGINGFACEHUB_API_TOKEN", std::nullopt);
    env.set("HUGGING_FACE_HUB_TOKEN", std::nullopt);
    EXPECT_EQ(authorization("https://hub.test/x"), std::nullopt);
    // The user's own token, from the application's settings, serves when no variable is set.
    int asked = 0;
    DownloadUtils::setAccessTokenSource([&asked] {
        ++asked;
        return std::optional<std::string>("from-settings");
    });
    EXPECT_EQ(authorization("https://hub.test/x"), "Bearer from-settings");
    EXPECT_EQ(authorization("http://hub.test/x"), std::nullopt);
    EXPECT_EQ(asked, 1) << "nothing asked for a request that cannot carry it";
    env.set("HF_TOKEN", "from-environment");
    EXPECT_EQ(authorization("https://hub.test/x"), "Bearer from-environment");
    env.set("HF_TOKEN", std::nullopt);
    DownloadUtils::setAccessTokenSource([] { return std::optional<std::string>(""); });
    EXPECT_EQ(authorization("https://hub.test/x"), std::nullopt);
    DownloadUtils::setAccessTokenSource({});
    const auto headers = DownloadUtils::makeRequest("https://hub.test/x")->headers;
    EXPECT_EQ(headers, (std::vector<std::string>{"User-Agent: Marlowave/1.0 (HuggingFaceDownloader)",
                                                 "Accept: application/octet-stream"}));
}

TEST_F(HubRequests, PlainHttpLoopbackRequestsCarryNoToken)
{
    ScopedEnvironment env({{"HF_TOKEN", "secret-token"}});
    ASSERT_TRUE(DownloadUtils::fetchWithRetry(url(), "config.json", 1, 0.0, sleeper));
    const auto requests = hub.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0]["headers"].contains("Authorization"));
    EXPECT_EQ(requests[0]["headers"]["User-Agent"], "Marlowave/1.0 (HuggingFaceDownloader)");
}

TEST(LooksLikeHTML, RecognisesPagesByTheirFirstBytes)
{
    const std::pair<std::string, bool> cases[] = {{"", false},
                                                  {"\n  <!DOCTYPE html><html>", true},
                                                  {"<HTML>", true},
                                                  {"{\"html\": 1}", false},
                                                  {std::string(127, ' ') + "\xC3\xA9<html>", false}};
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(DownloadUtils::looksLikeHTML(bytes), expected) << bytes;
}

TEST_F(HubRequests, ProxiesComeOnlyFromTheConfiguration)
{
    // libcurl would read this dead proxy from the environment by itself; the session must not.
    ScopedEnvironment env({{"http_proxy", "http://127.0.0.1:9"}, {"HTTP_PROXY", "http://127.0.0.1:9"}});
    const HttpSession direct(std::nullopt);
    auto response = direct.get(url(), {}, 30);
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->body, "{\"ok\":true}");

    const int port = std::stoi(hub.url().substr(hub.url().rfind(':') + 1));
    const HttpSession proxied(ProxyConfiguration{std::nullopt, ProxyEndpoint{"127.0.0.1", port}});
    ASSERT_TRUE(proxied.get("http://proxied.test/file", {}, 30));
    EXPECT_EQ(hub.requestedPaths().back(), "http://proxied.test/file");
}
