/*
 * Checks that a downloaded file without a pinned digest is compared with the one in the hub's
 * listing before it is converted. Each case gives the fake hub different rules, runs the same
 * fetch, and compares the error and the number of conversions. A mismatch must be final, while an
 * unreadable listing or a missing digest must stay retriable. No failed case may convert anything
 * or leave the sources folder behind.
 */
#include "FakeHub.h"

#include "marlowave/RepoConversion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace marlowave;
namespace fs = std::filesystem;

namespace {

const std::string repoPath = "someone/weights/model.bin";
// Ends in the revision that fetch() asks for. The two must agree, or the rules keyed by this path
// would not apply.
const std::string listing = "/api/models/someone/weights/tree/0123abcd";

// A source without a pinned digest, fetched over https from a hub that lists in the published form.
class ListedDigestCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These are 17 bytes, the size the handwritten listings below also give.
        hub.addFile(repoPath, "published weights");
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // Asks for one file and counts how often the conversion step is reached. An empty Status means
    // success, so the callback itself does not fail.
    Status fetch()
    {
        RepoConversion made{{{"someone/weights", "model.bin", "model.bin", false, std::nullopt, std::nullopt, "0123abcd"}},
                            [this](const std::string&, const std::string&) -> Status {
                                ++conversions;
                                return std::nullopt;
                            },
                            "", ""};
        return made.fetchAndConvert(folder.string());
    }

    // Calling secure() while the fixture is built resets the hub before SetUp() adds the file.
    FakeHub& hub = FakeHub::secure();
    fs::path folder = fs::path(std::getenv("HOME")) / "listed";
    int conversions = 0;
};

}

TEST_F(ListedDigestCheck, AFileIsKeptOnlyWhenItMatchesTheDigestTheListingGives)
{
    const nlohmann::json lfs = nlohmann::json::array({repoPath});
    // The lengths follow the hash kinds: 64 hex digits for the SHA-256 of an LFS file, 40 for the
    // SHA-1 of a git blob below.
    const nlohmann::json wrong = {{repoPath, std::string(64, 'e')}};
    const nlohmann::json wrongBlob = {{repoPath, std::string(40, 'e')}};
    // An LFS entry's own "oid" hashes its pointer: without "lfs"."oid" nothing says what the bytes are.
    const nlohmann::json pointerOnly = nlohmann::json::array(
        {{{"type", "file"}, {"oid", std::string(40, 'a')}, {"size", 17}, {"lfs", {{"size", 17}, {"pointerSize", 126}}}, {"path", "model.bin"}}});
    const nlohmann::json noDigest = nlohmann::json::array({{{"type", "file"}, {"size", 17}, {"path", "model.bin"}}});
    struct Case {
        const char* name;
        nlohmann::json rules;
        // Matched as a substring, so a case can leave out the changing parts, such as the digest
        // that was computed. When it is empty, kind and statusCode are not looked at.
        const char* message; // empty: the file is kept
        Error::Kind kind;
        int statusCode;
    };
    const Case cases[] = {
        {"LFS file matching lfs.oid", {{"lfs", lfs}}, "", Error::Kind::integrity, 0},
        {"plain file matching its git blob hash", nlohmann::json::object(), "", Error::Kind::integrity, 0},
        {"LFS file with another lfs.oid", {{"lfs", lfs}, {"digests", wrong}},
         ", expected eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee (the hub's listing of someone/weights at 0123abcd)",
         Error::Kind::integrity, 0},
        {"plain file with another blob hash", {{"digests", wrongBlob}},
         "Git blob hash mismatch for model.bin: got ", Error::Kind::integrity, 0},
        {"listing not found", {{"statuses", {{listing, {404}}}}},
         "Could not check model.bin: the hub's listing of someone/weights at 0123abcd could not be read (it answered HTTP 404)",
         Error::Kind::badServerResponse, 404},
        {"listing fails", {{"statuses", {{listing, {500}}}}}, "could not be read (it answered HTTP 500); try again",
         Error::Kind::badServerResponse, 500},
        {"LFS entry without lfs.oid", {{"listings", {{listing, pointerOnly}}}},
         "Could not check model.bin: the hub's listing of someone/weights at 0123abcd gives no digest for it", Error::Kind::decoding, 0},
        {"entry without any digest", {{"listings", {{listing, noDigest}}}}, "gives no digest for it", Error::Kind::decoding, 0},
    };
    int generation = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json rules = c.rules;
        rules["generation"] = ++generation;
        hub.setRules(rules);
        // Counted per case: 1 for a kept file, 0 for a refused one.
        conversions = 0;
        const Status failed = fetch();
        if (!*c.message) {
            // The streamed message is evaluated only if the expectation fails, so the empty Status
            // is not dereferenced on success.
            EXPECT_EQ(failed, std::nullopt) << failed->message;
            EXPECT_EQ(conversions, 1);
            continue;
        }
        ASSERT_TRUE(failed);
        EXPECT_NE(failed->message.find(c.message), std::string::npos) << failed->message;
        EXPECT_EQ(failed->kind, c.kind);
        EXPECT_EQ(failed->statusCode, c.statusCode);
        EXPECT_EQ(failed->isFinal(), c.kind == Error::Kind::integrity) << "only a mismatch is final; the rest can be retried";
        EXPECT_EQ(conversions, 0);
        // A refused download must not stay on disk, where a later attempt could find it.
        EXPECT_FALSE(fs::exists(folder / ".sources"));
    }
}
