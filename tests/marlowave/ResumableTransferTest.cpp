/*
 * Drives the file download code against an in-process fake hub that drops, stalls, refuses or
 * mislabels its answers, and checks both the bytes on disk and the requests that produced them.
 * The fixture installs a transfer policy whose sleep returns at once after recording the wait, so
 * the retry schedule can be asserted and a test can change the served file between two attempts.
 * The hub and the transfer policy are shared beyond one test, so the fixture puts the policy back
 * and the tests set the rules they need. A returned status that holds a value is a failure, and an
 * empty one is success.
 */
#include "FakeHub.h"
#include "ReadFile.h"

#include "marlowave/DownloadUtils.h"
#include "marlowave/HttpSession.h"
#include "marlowave/RepoConversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace marlowave;
namespace fs = std::filesystem;

namespace {

const std::string filePath = "/someone/weights/resolve/main/model.bin";

// Bytes that differ along the file, so a resumed transfer that lands them in the wrong place shows.
std::string pattern(size_t size, char seed = 0)
{
    // The i / 251 term breaks the 256-byte cycle of i * 7: byte 0 is 0 but byte 256 is (1792 + 1)
    // & 0xff = 1. A nonzero seed below 256 shifts each byte, so two seeds of that range differ at
    // every position.
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251 + static_cast<size_t>(seed)) & 0xff);
    return bytes;
}

class ResumableTransfer : public ::testing::Test {
protected:
    void SetUp() override
    {
        hub.addFile("someone/weights/model.bin", body);
        fs::create_directories(folder);
        // Starts from a default policy instead of the saved one, so a test is not affected by what
        // was set before it.
        DownloadUtils::TransferPolicy policy;
        policy.firstRetryDelaySeconds = 0.01;
        policy.idleTimeoutSeconds = 1;
        // The lambda captures the fixture, so it must be gone from the global policy before the
        // fixture is destroyed; TearDown sees to that. The wait is recorded before the hook runs,
        // and no real time passes here.
        policy.sleep = [this](double seconds) {
            waits.push_back(seconds);
            if (betweenAttempts)
                betweenAttempts();
        };
        DownloadUtils::setTransferPolicy(policy);
    }
    void TearDown() override
    {
        DownloadUtils::setTransferPolicy(saved);
        fs::remove_all(folder);
    }

    // Without a size the transfer has just what the server announces to go by. The idle timeout is
    // read from the current policy, so a test that replaces the policy changes it here too.
    Status transfer(std::optional<std::int64_t> size = std::nullopt)
    {
        return DownloadUtils::transferFile(hub.url() + filePath, (folder / "model.bin").string(), {},
                                           DownloadUtils::transferPolicy().idleTimeoutSeconds, size);
    }

    // Gives one entry per request for the model file, in order, with an empty string where the
    // request had no Range header. The number of entries is therefore also the number of attempts.
    std::vector<std::string> ranges() const
    {
        std::vector<std::string> asked;
        for (const auto& request : hub.requests())
            if (request["path"] == filePath)
                asked.push_back(request["headers"].value("Range", ""));
        return asked;
    }

    // Lists whatever is in the target folder under any name, so an empty result shows that neither
    // the finished file nor a partial one under another name remains.
    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        return names;
    }

    FakeHub& hub = FakeHub::shared();
    // Initialised while the fixture is constructed, which is before SetUp replaces the policy, so
    // it holds the earlier one.
    const DownloadUtils::TransferPolicy saved = DownloadUtils::transferPolicy();
    const std::string body = pattern(300'000);
    fs::path folder = fs::path(std::getenv("HOME")) / "transfer";
    std::vector<double> waits;
    // Runs inside the policy's sleep, between a failed attempt and the next. An empty function
    // means nothing happens there.
    std::function<void()> betweenAttempts;
};

}

TEST_F(ResumableTransfer, ADroppedConnectionResumesFromTheBytesReceived)
{
    // The second drop counts the bytes of its own answer: 100,000 bytes arrive, then 50,000 more,
    // so the third request starts at 150,000. Two failures give two waits, the second twice the
    // first.
    hub.setRules({{"drops", {{filePath, {100'000, 50'000}}}}});
    ASSERT_EQ(transfer(300'000), std::nullopt);
    EXPECT_EQ(readFile(folder / "model.bin"), body);
    EXPECT_EQ(ranges(), (std::vector<std::string>{"", "bytes=100000-", "bytes=150000-"}));
    EXPECT_EQ(waits, (std::vector<double>{0.01, 0.02}));
}

TEST_F(ResumableTransfer, BusyAnswersAreRetriedWithDoublingWaits)
{
    // Each status is used up by one request, so the fourth attempt gets the file. The waits before
    // it are 0.01, 0.01 * 2 and 0.01 * 4.
    hub.setRules({{"statuses", {{filePath, {429, 503, 408}}}}});
    ASSERT_EQ(transfer(), std::nullopt);
    EXPECT_EQ(readFile(folder / "model.bin"), body);
    EXPECT_EQ(waits, (std::vector<double>{0.01, 0.02, 0.04}));
}

TEST_F(ResumableTransfer, AServerThatRefusesRangesSendsTheWholeFileAgain)
{
    // The second request still asks for the rest, but the answer is the whole file. Adding it to
    // the 100,000 bytes already held would give 400,000 bytes, so the comparison with the body
    // shows that they were discarded.
    hub.setRules({{"drops", {{filePath, {100'000}}}}, {"noranges", {filePath}}});
    ASSERT_EQ(transfer(300'000), std::nullopt);
    EXPECT_EQ(readFile(folder / "model.bin"), body);
    EXPECT_EQ(ranges(), (std::vector<std::string>{"", "bytes=100000-"}));
}

// The file changed between attempts and no longer reaches the byte asked for (416, from a server that
// does not heed If-Range): it starts once from the beginning and takes the new file whole.
TEST_F(ResumableTransfer, AChangedFileStartsOnceFromTheBeginning)
{
    const std::string shorter = pattern(80'000, 3);
    hub.setRules({{"drops", {{filePath, {100'000}}}}, {"ignoreifrange", {filePath}}});
    // The hook swaps the file after the first attempt has received 100,000 bytes, which lies past
    // the end of the new 80,000-byte file. No size is passed to the transfer because the old one
    // would no longer fit.
    betweenAttempts = [&] { hub.addFile("someone/weights/model.bin", shorter); };
    ASSERT_EQ(transfer(), std::nullopt);
    EXPECT_EQ(readFile(folder / "model.bin"), shorter);
    EXPECT_EQ(ranges(), (std::vector<std::string>{"", "bytes=100000-", ""}));
}

// A resumed transfer keeps its bytes only when the answer continues them: the range asked for, of the
// version first answered (sent as If-Range). Anything else starts the file afresh, once, so no mix of
// two versions or two places in the file is kept.
TEST_F(ResumableTransfer, AResumeThatDoesNotContinueTheFileStartsAfresh)
{
    // Has the same length as the first body, so a mix of the two would pass a size check; the
    // differing bytes are what give it away.
    const std::string changed = pattern(300'000, 5);
    struct Case {
        const char* name;
        nlohmann::json rules;
        bool changes;
        std::vector<std::string> ranges;
    };
    const nlohmann::json drop = {{filePath, {100'000}}};
    // The first two cases need a third request without a range, because the second answer holds
    // bytes that cannot be joined to the first 100,000. In the last case the server sees that the
    // version differs and answers the second request with the whole new file, so two requests are
    // enough.
    const Case cases[] = {
        {"a range that starts elsewhere", {{"drops", drop}, {"rangestarts", {{filePath, {0}}}}}, false, {"", "bytes=100000-", ""}},
        {"a changed file, If-Range ignored", {{"drops", drop}, {"ignoreifrange", {filePath}}}, true, {"", "bytes=100000-", ""}},
        {"a changed file, If-Range honoured", {{"drops", drop}}, true, {"", "bytes=100000-"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The hub is shared by the cases, so its record has to start empty for the expected ranges
        // to match. The original body is then put back, because the case before may have replaced
        // it.
        hub.reset();
        hub.addFile("someone/weights/model.bin", body);
        hub.setRules(c.rules);
        betweenAttempts = [&] {
            if (c.changes)
                hub.addFile("someone/weights/model.bin", changed);
        };
        const Status failed = transfer();
        // The message is evaluated just when the expectation fails, which is when the status holds
        // an error to read. Going on to the next case keeps one failure from hiding the others.
        EXPECT_FALSE(failed) << failed->message;
        if (failed)
            continue;
        EXPECT_EQ(readFile(folder / "model.bin"), c.changes ? changed : body);
        EXPECT_EQ(ranges(), c.ranges);
        const auto requests = hub.requests();
        // Guards the index below: requests[1] is the resumed request.
        ASSERT_GE(requests.size(), 2u);
        EXPECT_NE(requests[1]["headers"].value("If-Range", ""), "") << "the resumed request names the version it continues";
    }
}

TEST_F(ResumableTransfer, PersistentFailuresEndAfterTheLastAttemptLeavingNothing)
{
    struct Case {
        const char* name;
        nlohmann::json rules;
        int attempts;
        const char* message;
    };
    // A failure is scripted for each allowed attempt, since a request beyond the script would be
    // served normally. The stalled case really waits for the one-second idle timeout in both
    // attempts, so it is kept to two.
    const Case cases[] = {
        {"always busy", {{"statuses", {{filePath, {500, 500, 500, 500}}}}}, 4, "The model hub answered 500 for model.bin"},
        // Each attempt stalls after some bytes; the idle timeout ends it.
        {"always stalled", {{"stalls", {{filePath, {10'000, 10'000}}}}}, 2, "sent nothing for 1 seconds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hub.setRules(c.rules);
        // Copies the active policy so that the recording sleep and the short timeout stay in force
        // while the attempt count changes.
        DownloadUtils::TransferPolicy policy = DownloadUtils::transferPolicy();
        policy.attempts = c.attempts;
        DownloadUtils::setTransferPolicy(policy);
        waits.clear();
        auto failed = transfer();
        ASSERT_TRUE(failed);
        EXPECT_NE(failed->message.find(c.message), std::string::npos) << failed->message;
        // Waits lie between attempts, so four attempts give three waits and nothing is waited for
        // after the last one.
        EXPECT_EQ(waits.size(), size_t(c.attempts - 1));
        EXPECT_TRUE(leftovers().empty());
    }
}

TEST_F(ResumableTransfer, NotFoundIsNotRetried)
{
    // Calls the download directly because transfer() is tied to the model file, which the hub does
    // have.
    auto failed = DownloadUtils::transferFile(hub.url() + "/someone/weights/resolve/main/absent.bin",
                                              (folder / "absent.bin").string(), {}, 1);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->statusCode, 404);
    EXPECT_TRUE(waits.empty());
    EXPECT_TRUE(leftovers().empty());
}

// A body beyond its known size, or of no announced size at all, is stopped, not written whole.
TEST_F(ResumableTransfer, ABodyPastItsSizeIsStoppedAndNothingIsKept)
{
    // The same endless-looking body is stopped for two different reasons: the first call knows
    // that 300,000 bytes are due, while the second has neither a given size nor an announced one
    // to hold the body to.
    hub.setRules({{"nolength", {{filePath, 200'000'000}}}});
    auto bounded = transfer(300'000);
    ASSERT_TRUE(bounded);
    EXPECT_EQ(bounded->kind, Error::Kind::integrity);
    EXPECT_NE(bounded->message.find("sent more than the 300000 bytes expected"), std::string::npos) << bounded->message;
    auto unbounded = transfer();
    ASSERT_TRUE(unbounded);
    EXPECT_NE(unbounded->message.find("did not announce the size of its file"), std::string::npos) << unbounded->message;
    EXPECT_TRUE(leftovers().empty());
    // Neither failure was retried: asking again would not change the size of the body.
    EXPECT_TRUE(waits.empty());

    // Clearing the rules brings back the ordinary 300,000-byte answer, and a limit of 299,999
    // shows that a single extra byte is enough to fail.
    hub.setRules(nlohmann::json::object());
    auto larger = transfer(299'999);
    ASSERT_TRUE(larger);
    EXPECT_NE(larger->message.find("sent more than the 299999 bytes expected"), std::string::npos) << larger->message;
}

TEST_F(ResumableTransfer, InMemoryBodiesStopAtTheirCap)
{
    auto capped = HttpSession::shared().get(hub.url() + filePath, {}, 5, 1000);
    ASSERT_FALSE(capped);
    EXPECT_EQ(capped.error().kind, Error::Kind::integrity);
    EXPECT_NE(capped.error().message.find("sent more than the 1000 bytes expected"), std::string::npos);
    // 64 << 20 is 67,108,864 bytes, far above the 300,000-byte body, which the request without an
    // explicit cap then returns whole.
    EXPECT_EQ(HttpSession::maxBodyBytes, 64 << 20);
    auto whole = HttpSession::shared().get(hub.url() + filePath, {}, 5);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->body, body);
}

// The download-and-convert route: a pinned file comes from its revision, is bounded by its size, and a
// digest that differs fails naming the file and both digests, with the staging folder left empty.
TEST_F(ResumableTransfer, APinnedSourceIsFetchedFromItsRevisionAndCheckedAgainstItsPins)
{
    // Deliberately not the digest of the served body, so a transfer of the right length still has
    // to fail at the checksum.
    const std::string digest = "f0e8a7f8b1e6a04ac9fbe43bd9e4bb4dc72c6a4e26f0d5b6a0a40d5e24fe0d8e";
    bool converted = false;
    RepoConversion made{{{"someone/weights", "model.bin", "model.bin", false, digest, 300'000, "0123abcd"}},
                        [&](const std::string&, const std::string&) -> Status {
                            // Records that the conversion step was reached; it must not be when a
                            // source fails its check.
                            converted = true;
                            return std::nullopt;
                        },
                        "", ""};
    hub.setRules({{"drops", {{"/someone/weights/resolve/0123abcd/model.bin", {120'000}}}}});
    auto failed = made.fetchAndConvert(folder.string());
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, Error::Kind::integrity);
    EXPECT_NE(failed->message.find("Checksum mismatch for model.bin: got "), std::string::npos) << failed->message;
    EXPECT_NE(failed->message.find(", expected " + digest), std::string::npos) << failed->message;
    EXPECT_FALSE(converted);
    EXPECT_TRUE(leftovers().empty());
    const auto paths = hub.requestedPaths();
    // One request was dropped after 120,000 bytes and a second one completed the file. The
    // checksum mismatch itself did not cause another download.
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/someone/weights/resolve/0123abcd/model.bin"), 2);

    // With the pinned size below the real 300,000 bytes, the transfer fails on size, before there
    // is a complete file whose digest could be compared.
    made.sources[0].size = 200'000;
    failed = made.fetchAndConvert(folder.string());
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->message.find("sent more than the 200000 bytes expected"), std::string::npos) << failed->message;
    EXPECT_TRUE(leftovers().empty());
}
