// The hub token over real https: it reaches the hub's own origin only, and a token that would add
// headers of its own never leaves.
#include "FakeHub.h"
#include "ScopedEnvironment.h"

#include "../support/TokenOriginCases.h"

#include "marlowave/DownloadUtils.h"
#include "marlowave/HttpSession.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace marlowave;
namespace fs = std::filesystem;

namespace {

// The paths as a client requests them: "resolve/main" stands between the repository and the file
// name, while addFile takes the name without it.
const std::string modelPath = "/owner/weights/resolve/main/model.bin";
const std::string movedPath = "/owner/weights/resolve/main/moved.bin";

// Two shared servers, one plain and one secure, record what they are asked, and the tests judge
// the token by those records. A Status is true when it holds an error, so ASSERT_TRUE on a
// download's result expects a failure.
class TokenOrigin : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const FakeHub* server : {&plain, &hub}) {
            server->addFile("owner/weights/model.bin", "weights");
            server->addFile("owner/weights/moved.bin", "weights");
        }
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    Status download(const std::string& url) const
    {
        return DownloadUtils::transferFile(url, (folder / "model.bin").string(), {}, 30);
    }
    Status download() const { return download(hub.url() + modelPath); }

    // Puts both servers back to a known state before a step. Only moved.bin is added again, on
    // both, so a request for it can be answered wherever the redirect leads. The caller passes a
    // higher generation each time.
    void serveAfresh(int generation, const nlohmann::json& redirects) const
    {
        plain.reset();
        hub.reset();
        hub.addFile("owner/weights/moved.bin", "weights");
        plain.addFile("owner/weights/moved.bin", "weights");
        hub.setRules({{"redirects", redirects}, {"generation", generation}});
    }

    // Every request both servers had, with its Authorization header ("" for none).
    std::vector<std::pair<std::string, std::string>> authorizations() const
    {
        // The list is ordered by server, not by time: whatever the plain server received comes
        // before the hub's requests.
        std::vector<std::pair<std::string, std::string>> seen;
        for (const FakeHub* server : {&plain, &hub})
            for (const nlohmann::json& request : server->requests())
                seen.emplace_back(request["path"], request["headers"].value("Authorization", ""));
        return seen;
    }

    // Declared in this order so the secure hub's address is the one in force.
    FakeHub& plain = FakeHub::shared();
    FakeHub& hub = FakeHub::secure();
    fs::path folder = fs::path(std::getenv("HOME")) / "token-origin";
};

}

TEST_F(TokenOrigin, TheTokenReachesTheHubsOwnOriginOnly)
{
    ScopedEnvironment token({{"HF_TOKEN", "secret-token"}});
    int generation = 0;
    for (const TokenOriginCase& c : tokenOriginCases(hub.port(), hub.secondPort(), plain.port())) {
        SCOPED_TRACE(c.name);
        // The decision is asked for directly first, then confirmed below by the headers that
        // really arrived.
        EXPECT_EQ(DownloadUtils::carriesToken(c.origin + movedPath), c.carriesToken);
        serveAfresh(++generation, {{modelPath, c.origin + movedPath}});
        // The result is dropped on purpose, since a redirect to some origins may fail. What counts
        // is which requests were made and what they carried.
        download();
        const auto seen = authorizations();
        ASSERT_FALSE(seen.empty());
        // The hub's first request heads the list only if the plain server received none, so this
        // also shows that no redirect led there.
        EXPECT_EQ(seen.front(), std::make_pair(modelPath, std::string("Bearer secret-token")));
        for (const auto& [path, authorization] : seen) {
            // A redirect that wasn't followed leaves no entry for this path, so the header is
            // checked only where a request arrived.
            if (path == movedPath) {
                EXPECT_EQ(authorization, c.carriesToken ? "Bearer secret-token" : "");
            }
        }

        // Asked for there at once, not through the hub's redirect.
        if (c.origin.rfind("ftp:", 0) == 0)
            continue;
        // An empty set of redirects replaces the earlier rule, so the request below is the first
        // one and carries the token or an empty header by its own origin alone.
        serveAfresh(++generation, nlohmann::json::object());
        download(c.origin + movedPath);
        const auto direct = authorizations();
        ASSERT_FALSE(direct.empty());
        EXPECT_EQ(direct.front(), std::make_pair(movedPath, std::string(c.carriesToken ? "Bearer secret-token" : "")));
    }
}

TEST_F(TokenOrigin, ATokenThatHoldsALineBreakIsRefusedNamingWhereItCameFrom)
{
    // Sent as it is, this value would end the Authorization header early and start a second
    // header, X-Injected.
    ScopedEnvironment token({{"HF_TOKEN", "abc\r\nX-Injected: yes"}});
    Status refused = download();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message, "The model hub token from HF_TOKEN holds a line break or another control character, "
                                "which no request may carry; enter the token again without it");

    // With the variable gone the token has to come from the application's source, and the message
    // must name that place instead. A lone line feed is tried this time, without the carriage
    // return.
    token.set("HF_TOKEN", std::nullopt);
    DownloadUtils::setAccessTokenSource([] { return std::optional<std::string>("abc\nX-Injected: yes"); });
    refused = download();
    // The source outlives this test, so it is cleared before the assertions: a failing ASSERT
    // returns at once and would leave it set for later tests.
    DownloadUtils::setAccessTokenSource({});
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->message.find("from the application's settings"), std::string::npos) << refused->message;
    // The refusals came before anything was sent, so neither server saw a request from either
    // attempt.
    EXPECT_TRUE(authorizations().empty());
}

// A token the application could not read (its keyring did not answer, say) fails the download with the
// reason instead of going on without it.
TEST_F(TokenOrigin, ATokenThatCouldNotBeReadFailsTheDownloadWithTheReason)
{
    // With all three variables unset, none of them can supply a token and hide the source's error.
    ScopedEnvironment unset({{"HF_TOKEN", std::nullopt},
                             {"HUGGINGFACEHUB_API_TOKEN", std::nullopt},
                             {"HUGGING_FACE_HUB_TOKEN", std::nullopt}});
    DownloadUtils::setAccessTokenSource([]() -> Result<std::optional<std::string>> {
        return Error{Error::Kind::invalidInput, "The model hub token could not be read: the keyring did not answer"};
    });
    const Status refused = download();
    DownloadUtils::setAccessTokenSource({});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message, "The model hub token could not be read: the keyring did not answer");
    EXPECT_TRUE(authorizations().empty());
}

// Whatever builds a request, no header with a line break or NUL is sent.
TEST_F(TokenOrigin, NoHeaderWithALineBreakOrNulIsSent)
{
    // The third header needs its length spelled out. It has 9 characters up to the NUL, the NUL
    // and one more, 11 in all; without the length the string would stop at 9 and hold nothing to
    // refuse.
    for (const std::string& header : {std::string("X-Note: a\r\nX-Injected: yes"), std::string("X-Note: a\nX-Injected: yes"),
                                      std::string("X-Note: a\0b", 11)}) {
        SCOPED_TRACE(header);
        const Result<HttpResponse> response = HttpSession::shared().get(hub.url() + modelPath, {header}, 30);
        ASSERT_FALSE(response);
        // The message gives the header's name but not its value.
        EXPECT_EQ(response.error().message, "Refusing to send the X-Note header: it holds a line break or NUL");
    }
    EXPECT_TRUE(authorizations().empty());
}
