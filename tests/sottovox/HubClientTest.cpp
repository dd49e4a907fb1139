/*
 * Runs the hub client against a fake server and checks both what lands on disk and what was asked
 * over the wire. A typical test puts files on the FakeHub, sets rules that bend its answers, calls
 * snapshot or fetchFile with temporary folders, then reads back the files and the recorded
 * requests. Tests that count requests in a loop either note the count beforehand or reset the hub
 * for each case. The retry tests replace the process-wide transfer policy through QuickRetries,
 * which puts the earlier one back when it leaves scope.
 */
#include "HubTestSupport.h"

#include "../support/TokenOriginCases.h"

#include "sottovox/HubClient.h"
#include "sottovox/HubTransfer.h"

#include <gtest/gtest.h>

using namespace sottovox;
using nlohmann::json;

namespace {

const std::string repo = "owner/models";

// Without a token argument the client is built with none, so tests that look for one must pass it
// explicitly.
HubClient client(const FakeHub& hub, const HubTestFolders& folders, std::optional<std::string> token = std::nullopt)
{
    return HubClient(folders.base.string(), std::move(token), hub.url());
}

// These paths serve as keys in the hub's rules, so they must equal what the client requests:
// listingPath("sub") gives /api/models/owner/models/tree/main/sub.
std::string listingPath(const std::string& folder = "")
{
    return "/api/models/" + repo + "/tree/main" + (folder.empty() ? "" : "/" + folder);
}

} // namespace

TEST(HubClientTest, ListsByGlobWhereStarCrossesSlashesAndSnapshotsWithProgress)
{
    FakeHub& hub = FakeHub::shared();
    hub.addFile(repo + "/config.json", "{}");
    hub.addFile(repo + "/tiny/AudioEncoder.mlmodelc/coremldata.bin", std::string(3000, 'a'));
    hub.addFile(repo + "/tiny/MelSpectrogram.mlmodelc/coremldata.bin", std::string(1000, 'm'));
    hub.addFile(repo + "/tiny.en/MelSpectrogram.mlmodelc/coremldata.bin", "x");
    HubTestFolders folders;
    const HubClient hubClient = client(hub, folders);

    auto all = hubClient.listFiles(repo, {"*"});
    ASSERT_TRUE(all) << all.error().message();
    EXPECT_EQ(all.value().size(), 4u);
    // The pattern needs a slash straight after "tiny", which keeps the tiny.en folder out.
    auto tiny = hubClient.listFiles(repo, {"*tiny/*"});
    ASSERT_TRUE(tiny);
    EXPECT_EQ(tiny.value(), (std::vector<std::string>{"tiny/AudioEncoder.mlmodelc/coremldata.bin",
                                                      "tiny/MelSpectrogram.mlmodelc/coremldata.bin"}));

    std::vector<HubProgress> reports;
    auto root = hubClient.snapshot(repo, {"*tiny/*"}, [&](const HubProgress& progress) { reports.push_back(progress); });
    ASSERT_TRUE(root) << root.error().message();
    EXPECT_EQ(root.value(), (folders.base / "models" / repo).string());
    // The comparison covers the whole set of files, so a leftover partial download would fail it
    // as well.
    EXPECT_EQ(folders.files(), (std::set<std::string>{"base/models/owner/models/tiny/AudioEncoder.mlmodelc/coremldata.bin",
                                                      "base/models/owner/models/tiny/MelSpectrogram.mlmodelc/coremldata.bin"}));
    ASSERT_FALSE(reports.empty());
    // The first report comes before any bytes are counted. The last one has 3000 + 1000 bytes from
    // the two matching files; the other two files on the hub do not enter the total.
    EXPECT_EQ(reports.front().completedUnitCount, 0);
    EXPECT_EQ(reports.back().totalUnitCount, 4000);
    EXPECT_EQ(reports.back().completedFiles, 2);
    EXPECT_DOUBLE_EQ(reports.back().fractionCompleted(), 1.0);

    // Files already in place are not fetched again.
    const size_t before = hub.requestedPaths().size();
    ASSERT_TRUE(hubClient.snapshot(repo, {"*tiny/*"}));
    // Listings may be requested again, so the number of requests is not compared. Only paths with
    // /resolve/ fetch file contents, and none of those may appear after the first snapshot.
    for (size_t i = before; i < hub.requestedPaths().size(); ++i)
        EXPECT_EQ(hub.requestedPaths()[i].find("/resolve/"), std::string::npos);
}

TEST(HubClientTest, UntrustedListingsAreRefusedAndWriteNothing)
{
    // git's blob hash of "ok".
    const json file = {{"type", "file"}, {"oid", "b5754e20373fdaa5331ef6e4623dbae636225e3b"}, {"path", "ok.bin"}, {"size", 2}};
    json many = json::array();
    // The bound is inclusive, which makes one entry more than the maximum.
    for (int i = 0; i <= HubClient::maximumEntries; ++i)
        many.push_back({{"type", "file"}, {"path", "f" + std::to_string(i)}, {"size", 1}});
    std::string deep = "d";
    // The first segment is already there, so the loop ends with maximumDepth + 1 segments, one too
    // many.
    for (int i = 1; i <= HubClient::maximumDepth; ++i)
        deep += "/d";
    struct Case {
        const char* name;
        json listings;
    };
    // nlohmann::json turns a brace list of pairs with string keys into an object and other lists
    // into an array, so the single pair in "not a list" becomes an object where an array is
    // expected. The first case puts a well-formed entry before the bad one: one bad path refuses
    // the whole listing, and the good file is not kept either. In "outside its folder" the path is
    // harmless in form but does not lie under "sub", the folder that was listed.
    const std::vector<Case> cases{
        {"parent segment", {{listingPath(), {file, {{"type", "file"}, {"path", "../../../evil"}, {"size", 1}}}}}},
        {"absolute", {{listingPath(), {{{"type", "file"}, {"path", "/tmp/evil"}, {"size", 1}}}}}},
        {"empty segment", {{listingPath(), {{{"type", "file"}, {"path", "a//evil"}, {"size", 1}}}}}},
        {"backslash", {{listingPath(), {{{"type", "file"}, {"path", "a\\..\\evil"}, {"size", 1}}}}}},
        {"control character", {{listingPath(), {{{"type", "file"}, {"path", "a\nevil"}, {"size", 1}}}}}},
        {"outside its folder",
         {{listingPath(), {{{"type", "directory"}, {"path", "sub"}, {"size", 0}}}},
          {listingPath("sub"), {{{"type", "file"}, {"path", "other/evil"}, {"size", 1}}}}}},
        {"too deep", {{listingPath(), {{{"type", "file"}, {"path", deep}, {"size", 1}}}}}},
        {"too many entries", {{listingPath(), many}}},
        {"negative size", {{listingPath(), {{{"type", "file"}, {"path", "evil"}, {"size", -1}}}}}},
        {"not a list", {{listingPath(), {{"path", "evil"}}}}},
        {"file without a digest", {{listingPath(), {{{"type", "file"}, {"path", "ok.bin"}, {"size", 2}}}}}},
        // An LFS entry's own oid hashes its pointer, never the file.
        {"LFS file without lfs.oid",
         {{listingPath(),
           {{{"type", "file"}, {"oid", "b5754e20373fdaa5331ef6e4623dbae636225e3b"}, {"path", "ok.bin"}, {"size", 2},
             {"lfs", {{"size", 2}, {"pointerSize", 126}}}}}}}},
    };
    FakeHub& hub = FakeHub::shared();
    hub.addFile(repo + "/ok.bin", "ok");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub.setRules({{"listings", c.listings}});
        // Fresh folders for each case, so the check for emptiness below sees only what this case
        // wrote.
        HubTestFolders folders;
        auto root = client(hub, folders).snapshot(repo, {"*"});
        ASSERT_FALSE(root);
        EXPECT_EQ(root.error().kind(), HubError::Kind::invalidListing) << root.error().message();
        EXPECT_TRUE(folders.files().empty());
    }
}

TEST(HubClientTest, FilesThatDoNotMatchTheirListingAreRemoved)
{
    FakeHub& hub = FakeHub::shared();
    hub.addFile(repo + "/model.bin", std::string(100, 'w'));
    struct Case {
        const char* name;
        json rules;
    };
    // The file is 100 bytes long, so a listed size of 10 makes the download too long and 1000
    // makes it too short. The digests have the lengths of a SHA-256 (64 digits) and of a git
    // blob's SHA-1 (40 digits). They are well formed, and the mismatch shows only once the content
    // is hashed, hence an integrity error and not an invalid listing.
    const std::vector<Case> cases{
        {"more bytes than listed", {{"sizes", {{repo + "/model.bin", 10}}}}},
        {"fewer bytes than listed", {{"sizes", {{repo + "/model.bin", 1000}}}}},
        {"another lfs.oid", {{"lfs", {repo + "/model.bin"}}, {"digests", {{repo + "/model.bin", std::string(64, '0')}}}}},
        {"another git blob hash", {{"digests", {{repo + "/model.bin", std::string(40, '0')}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub.setRules(c.rules);
        HubTestFolders folders;
        auto root = client(hub, folders).snapshot(repo, {"model.bin"});
        ASSERT_FALSE(root);
        EXPECT_EQ(root.error().kind(), HubError::Kind::integrity) << root.error().message();
        EXPECT_TRUE(folders.files().empty());
    }

    // The listed checksum, when right, lets the file in.
    hub.setRules({{"lfs", {repo + "/model.bin"}}});
    HubTestFolders folders;
    ASSERT_TRUE(client(hub, folders).snapshot(repo, {"model.bin"}));
    EXPECT_EQ(readText(folders.base / "models" / repo / "model.bin"), std::string(100, 'w'));
}

// A file already in place is kept only when it matches its listed digest: one of the listed size with
// other bytes is fetched again, in or out of LFS.
TEST(HubClientTest, AFileInPlaceIsKeptOnlyWhenItMatchesItsListedDigest)
{
    FakeHub& hub = FakeHub::shared();
    hub.addFile(repo + "/tokenizer.json", "{\"vocab\":1}");
    struct Case {
        const char* name;
        bool lfs;
        std::string inPlace;
        size_t fetches;
    };
    // Both texts are 11 bytes long, so the size cannot tell them apart and only the digest decides
    // whether a fetch is needed.
    const std::vector<Case> cases{
        {"ordinary file with other bytes", false, "{\"vocab\":2}", 1},
        {"LFS file with other bytes", true, "{\"vocab\":2}", 1},
        {"ordinary file that matches", false, "{\"vocab\":1}", 0},
        {"LFS file that matches", true, "{\"vocab\":1}", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Switches the file between the two kinds of digest: the git blob hash for an ordinary
        // file and lfs.oid for one in LFS.
        hub.setRules({{"lfs", c.lfs ? json::array({repo + "/tokenizer.json"}) : json::array()}});
        HubTestFolders folders;
        // This has to be the place where snapshot itself would store the file. Anywhere else the
        // client would find nothing there, and the cases that expect no fetch would fail.
        const std::filesystem::path destination = folders.base / "models" / repo / "tokenizer.json";
        std::filesystem::create_directories(destination.parent_path());
        std::ofstream(destination, std::ios::binary) << c.inPlace;
        // The hub's record may already hold earlier requests, so only the difference is compared.
        const size_t before = hub.requestedFiles().size();

        auto root = client(hub, folders).snapshot(repo, {"tokenizer.json"});

        ASSERT_TRUE(root) << root.error().message();
        EXPECT_EQ(readText(destination), "{\"vocab\":1}");
        EXPECT_EQ(hub.requestedFiles().size() - before, c.fetches);
    }
}

TEST(HubClientTest, RefusesRepositoryIdsThatAreNotOwnerAndName)
{
    const FakeHub& hub = FakeHub::shared();
    HubTestFolders folders;
    // An id needs exactly two parts, neither of them empty or a dot-dot segment: "owner/.." has
    // the right number of parts and is still refused. The error kind is configuration, as the
    // fault lies in the caller's argument and not in the hub's answer.
    for (const char* id : {"../evil", "owner", "owner/name/more", "/owner/name", "owner/..", ""}) {
        SCOPED_TRACE(id);
        auto root = client(hub, folders).snapshot(id, {"*"});
        ASSERT_FALSE(root);
        EXPECT_EQ(root.error().kind(), HubError::Kind::configuration);
    }
}

TEST(HubClientTest, TokenNeverTravelsOverPlainHttp)
{
    FakeHub& hub = FakeHub::shared();
    hub.addFile(repo + "/config.json", "{}");
    HubTestFolders folders;
    ASSERT_TRUE(client(hub, folders, "hf_secret").snapshot(repo, {"config.json"}));
    for (const json& request : hub.requests()) {
        EXPECT_FALSE(request["headers"].contains("Authorization"));
        // Searching the whole recorded request also finds the token outside the Authorization
        // header, for example in a query.
        EXPECT_EQ(request.dump().find("hf_secret"), std::string::npos);
    }
}

// Over real https, a file the hub redirects elsewhere is fetched without the token unless the redirect
// stays at the hub's own origin.
TEST(HubClientTest, TheTokenReachesTheHubsOwnOriginOnly)
{
    FakeHub& plain = FakeHub::shared();
    FakeHub& hub = FakeHub::secure();
    const std::string file = "/" + repo + "/resolve/main/model.bin";
    const std::string moved = "/" + repo + "/resolve/main/moved.bin";
    int generation = 0;
    for (const TokenOriginCase& c : tokenOriginCases(hub.port(), hub.secondPort(), plain.port())) {
        SCOPED_TRACE(c.name);
        plain.reset();
        hub.reset();
        // Both servers hold both files, since the redirect may lead to either of them, depending
        // on the case.
        for (const FakeHub* server : {&plain, &hub}) {
            server->addFile(repo + "/model.bin", "weights");
            server->addFile(repo + "/moved.bin", "weights");
        }
        hub.setRules({{"redirects", {{file, c.origin + moved}}}, {"generation", ++generation}});
        HubTestFolders folders;
        // The result is ignored on purpose, because this test judges only which requests carried
        // the token.
        client(hub, folders, "hf_secret").snapshot(repo, {"model.bin"});
        bool reachedFile = false;
        for (const FakeHub* server : {&plain, &hub}) {
            for (const json& request : server->requests()) {
                const std::string authorization = request["headers"].value("Authorization", "");
                // Without this flag the test would pass if the file was never requested, since the
                // checks inside the loop would then not run.
                reachedFile = reachedFile || request["path"] == file;
                if (request["path"] == file) {
                    EXPECT_EQ(authorization, "Bearer hf_secret");
                }
                if (request["path"] == moved) {
                    // An expected empty string means the header was absent, as that is the default
                    // value() returns for a missing key.
                    EXPECT_EQ(authorization, c.carriesToken ? "Bearer hf_secret" : "");
                }
            }
        }
        EXPECT_TRUE(reachedFile);
    }
    FakeHub::shared();
}

TEST(HubClientTest, EndpointComesFromTheEnvironmentWhenSet)
{
    // The variable is set for the whole process, so it is removed again below before the built-in
    // default is checked. A trailing slash is dropped, and an empty endpoint argument falls back
    // to the variable.
    setenv(HubClient::endpointVariable, "http://127.0.0.1:1/", 1);
    EXPECT_EQ(HubClient::defaultEndpoint(), "http://127.0.0.1:1");
    EXPECT_EQ(HubClient(std::nullopt, std::nullopt, "").endpoint(), "http://127.0.0.1:1");
    unsetenv(HubClient::endpointVariable);
    // rfind with position 0 can match only at the start, so this tests for the prefix.
    EXPECT_EQ(HubClient::defaultEndpoint().rfind("https://", 0), 0u);
}

namespace {

// Short waits and idle time for one test; the package's policy comes back after.
struct QuickRetries {
    // The waits are recorded instead of slept, so a test can count its retries without spending
    // the time.
    std::vector<double> waits;
    // Member initializers run before the constructor's body, so this holds the policy that was in
    // force before the change. A test may set yet another policy afterwards, and the destructor
    // still returns to this one.
    HubTransfer::RetryPolicy saved = HubTransfer::retryPolicy();
    QuickRetries()
    {
        HubTransfer::RetryPolicy policy;
        policy.firstRetryDelaySeconds = 0.01;
        policy.idleTimeoutSeconds = 1;
        // The policy holds a pointer to this object, so the object must stay in place while the
        // policy is in force. The destructor swaps the policy out before waits is destroyed.
        policy.sleep = [this](double seconds) { waits.push_back(seconds); };
        HubTransfer::setRetryPolicy(policy);
    }
    ~QuickRetries() { HubTransfer::setRetryPolicy(saved); }
};

std::string varied(size_t size)
{
    std::string bytes(size, '\0');
    // The second term shifts the pattern every 509 bytes, so that content depends on the position
    // in the file. Byte 0 is 0 while byte 70,000 is 57, so a part joined at the wrong offset shows
    // up in the comparison.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 13 + i / 509) & 0xff);
    return bytes;
}

} // namespace

// A bad line: connections that drop part-way, busy answers, a server that ignores ranges, a file that
// changed between attempts. Each ends with the whole file, resumed where the server allows it.
TEST(HubClientTest, SnapshotsRideOutABadLine)
{
    FakeHub& hub = FakeHub::shared();
    const std::string body = varied(200'000);
    const std::string file = "/" + repo + "/resolve/main/model.bin";
    struct Case {
        const char* name;
        json rules;
        std::vector<std::string> ranges;
    };
    // In "drops twice" the first connection ends after 70,000 bytes and the second after 30,000
    // more, so the third asks from 100,000. A busy answer brings no part of the file, so those
    // retries ask without a range. A server that refuses ranges answers the second request with
    // the whole file, which is used directly without a third request. When only the listing is
    // busy, the file itself is asked for once.
    const Case cases[] = {
        {"drops twice", {{"drops", {{file, {70'000, 30'000}}}}}, {"", "bytes=70000-", "bytes=100000-"}},
        {"busy, then fine", {{"statuses", {{file, {429, 503}}}}}, {"", "", ""}},
        {"refuses ranges", {{"drops", {{file, {70'000}}}}, {"noranges", {file}}}, {"", "bytes=70000-"}},
        {"listing busy", {{"statuses", {{listingPath(), {500}}}}}, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub.reset();
        hub.addFile(repo + "/model.bin", body);
        hub.setRules(c.rules);
        QuickRetries retries;
        HubTestFolders folders;
        auto root = client(hub, folders).snapshot(repo, {"*"});
        ASSERT_TRUE(root) << root.error().message();
        EXPECT_EQ(readText(std::filesystem::path(root.value()) / "model.bin"), body);
        std::vector<std::string> ranges;
        // Listing requests are left out, so the ranges belong to the file alone.
        for (const json& request : hub.requests())
            if (request["path"] == file)
                ranges.push_back(request["headers"].value("Range", ""));
        EXPECT_EQ(ranges, c.ranges);
        EXPECT_FALSE(retries.waits.empty());
        EXPECT_EQ(retries.waits.front(), 0.01);
    }
}

TEST(HubClientTest, AFileThatChangedStartsOnceFromTheBeginning)
{
    FakeHub& hub = FakeHub::shared();
    const std::string file = "/" + repo + "/resolve/main/model.bin";
    hub.addFile(repo + "/model.bin", varied(200'000));
    // The 150,000 bytes that arrive first are more than the whole replacement of 100,000, so bytes
    // kept from the old version would show in both the size and the content.
    hub.setRules({{"drops", {{file, {150'000}}}}});
    QuickRetries retries;
    const std::string replacement = std::string(100'000, 'n');
    HubTransfer::RetryPolicy policy = HubTransfer::retryPolicy();
    // The hub's file is swapped during the wait between the attempts, so the second one meets a
    // different version. Starting from the current policy keeps the short delays; only the sleep
    // is replaced, so retries.waits stays empty here.
    policy.sleep = [&](double) { hub.addFile(repo + "/model.bin", replacement); };
    HubTransfer::setRetryPolicy(policy);
    HubTestFolders folders;
    const std::string partial = (folders.base / "changed.bin").string();
    auto received = HubTransfer::fetchFile({hub.url() + file, std::nullopt}, partial, 1'000'000, {});
    ASSERT_TRUE(received) << received.error().message();
    // The count is that of the finished file, without the bytes that were thrown away.
    EXPECT_EQ(received.value(), 100'000);
    EXPECT_EQ(readText(partial), replacement);
}

// A resumed file keeps its bytes only when the answer continues them: the range asked for, of the version
// first answered (sent as If-Range). Anything else starts the file afresh, once, so no mix of two
// versions or two places in the file is ever kept.
TEST(HubClientTest, AResumeThatDoesNotContinueTheFileStartsAfresh)
{
    FakeHub& hub = FakeHub::shared();
    const std::string file = "/" + repo + "/resolve/main/model.bin";
    const std::string original = varied(200'000);
    // As long as the original, so the size cannot give the change away.
    const std::string changed(200'000, 'c');
    struct Case {
        const char* name;
        json rules;
        bool changes;
        std::vector<std::string> ranges;
    };
    const json drop = {{file, {70'000}}};
    // In the first two cases the second answer is a range that does not fit, either from offset 0
    // instead of 70,000 or from the other version, so a third request without a range fetches the
    // whole file. Where If-Range is honoured, the server itself answers the second request with
    // the whole new file, and two requests are enough.
    const Case cases[] = {
        {"a range that starts elsewhere", {{"drops", drop}, {"rangestarts", {{file, {0}}}}}, false, {"", "bytes=70000-", ""}},
        {"a changed file, If-Range ignored", {{"drops", drop}, {"ignoreifrange", {file}}}, true, {"", "bytes=70000-", ""}},
        {"a changed file, If-Range honoured", {{"drops", drop}}, true, {"", "bytes=70000-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub.reset();
        hub.addFile(repo + "/model.bin", original);
        hub.setRules(c.rules);
        QuickRetries retries;
        HubTransfer::RetryPolicy policy = HubTransfer::retryPolicy();
        policy.sleep = [&](double) {
            // The file changes between the first and the second attempt, while the client already
            // holds 70,000 bytes of the original.
            if (c.changes)
                hub.addFile(repo + "/model.bin", changed);
        };
        HubTransfer::setRetryPolicy(policy);
        HubTestFolders folders;
        const std::string partial = (folders.base / "model.bin").string();
        auto received = HubTransfer::fetchFile({hub.url() + file, std::nullopt}, partial, 1'000'000, {});
        ASSERT_TRUE(received) << received.error().message();
        EXPECT_EQ(readText(partial), c.changes ? changed : original);
        std::vector<std::string> ranges;
        std::string condition;
        // No filter by path is needed, because fetchFile is called directly and no listing is
        // requested.
        for (const json& request : hub.requests()) {
            ranges.push_back(request["headers"].value("Range", ""));
            // The size is 2 just after the second request was added, which is the one that
            // resumes. A third request starts from the beginning and must not overwrite the value.
            if (ranges.size() == 2)
                condition = request["headers"].value("If-Range", "");
        }
        EXPECT_EQ(ranges, c.ranges);
        EXPECT_FALSE(condition.empty()) << "the resumed request names the version it continues";
    }
}

TEST(HubClientTest, PersistentFailuresEndAndLeaveNothing)
{
    FakeHub& hub = FakeHub::shared();
    const std::string file = "/" + repo + "/resolve/main/model.bin";
    struct Case {
        const char* name;
        json rules;
        const char* message;
    };
    // Each list has more entries than the two attempts allowed below, so the failure outlasts the
    // retries. The message reports the last attempt: the answers are 500 and then 502. The one
    // second in the other message is the idle timeout that QuickRetries sets, which is really
    // waited for, unlike the retry delays.
    const Case cases[] = {
        {"always busy", {{"statuses", {{file, {500, 502, 503, 504}}}}}, "answered 502"},
        {"always stalled", {{"stalls", {{file, {5'000, 5'000, 5'000, 5'000}}}}}, "sent nothing for 1 seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub.reset();
        hub.addFile(repo + "/model.bin", varied(50'000));
        hub.setRules(c.rules);
        QuickRetries retries;
        HubTransfer::RetryPolicy policy = HubTransfer::retryPolicy();
        // The first try counts as an attempt, so two attempts have one wait between them. The
        // copied policy keeps the recording sleep, which is why retries.waits holds exactly that
        // one entry below.
        policy.attempts = 2;
        HubTransfer::setRetryPolicy(policy);
        HubTestFolders folders;
        auto root = client(hub, folders).snapshot(repo, {"*"});
        ASSERT_FALSE(root);
        EXPECT_NE(root.error().message().find(c.message), std::string::npos) << root.error().message();
        EXPECT_EQ(root.error().message().find(hub.url()), std::string::npos) << "the address belongs in the log";
        EXPECT_EQ(retries.waits.size(), 1u);
        // In the stalled case some bytes did arrive, so this also shows that a partial file is
        // removed once the client gives up.
        EXPECT_TRUE(folders.files().empty());
    }
}
