/*
 * Checks a Speaker on its own: how it is built, how new prints change it, how two are merged, and
 * what its JSON and its sendable snapshot hold. Several tests put the main print on one axis, add
 * prints on another and read the mix back from the two components. Prints arrive either through
 * the history calls or through updateMainEmbedding, and the tests pin down which calls recompute
 * the main print. Times count from one fixed start, so the order by age is known in advance.
 */
#include "Voices.h"

#include "marlowave/speakers/Speaker.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>

using namespace marlowave;
using namespace std::chrono_literals;

namespace {

const SpeakerDate start = std::chrono::system_clock::from_time_t(1'800'000'000);

// A history of prints along the given axes, one second apart from the given start.
std::vector<RawEmbedding> history(std::size_t count, std::size_t axis, SpeakerDate from)
{
    std::vector<RawEmbedding> entries;
    // Adding to 100000000000 keeps the last group at the twelve digits the id format needs. Axis 1
    // with i = 2 gives 100000001002, so ids of different axes stay apart while a history has at
    // most 1000 entries.
    for (std::size_t i = 0; i < count; ++i)
        entries.emplace_back("00000000-0000-4000-8000-" + std::to_string(100000000000 + axis * 1000 + i),
                             voices::axis(axis), from + std::chrono::seconds(i));
    return entries;
}

}

TEST(Speaker, ConstructionFillsIdNameDatesAndNormalisesThePrint)
{
    // The input has length 5, so it comes back as 3/5 and 4/5. With neither id nor name given, the
    // generated id doubles as the name.
    const Speaker anonymous(std::nullopt, std::nullopt, {3, 4});
    EXPECT_TRUE(std::regex_match(anonymous.id(), std::regex("[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}")));
    EXPECT_EQ(anonymous.name(), anonymous.id());
    EXPECT_EQ(anonymous.createdAt(), anonymous.updatedAt());
    EXPECT_EQ(anonymous.currentEmbedding(), (std::vector<float>{0.6f, 0.8f}));
    // The print given at construction counts as the first update, but it makes no history entry.
    EXPECT_EQ(anonymous.updateCount(), 1);
    EXPECT_TRUE(anonymous.rawEmbeddings().empty());

    const Speaker empty("7", "Ann", {}, 2.5f, start, start + 5s, true);
    EXPECT_TRUE(empty.currentEmbedding().empty());
    EXPECT_EQ(empty.createdAt(), start);
    EXPECT_EQ(empty.updatedAt(), start + 5s);
    EXPECT_TRUE(empty.isPermanent());
}

TEST(Speaker, TheHistoryKeepsTheNewestFiftyAndTheMainPrintIsTheirAverage)
{
    Speaker speaker("1", std::nullopt, voices::axis(0));
    speaker.setRawEmbeddings(history(50, 0, start));
    const auto newest = RawEmbedding("00000000-0000-4000-8000-000000000001", voices::axis(1), start + 60s);
    speaker.addRawEmbedding(newest);

    const auto entries = speaker.rawEmbeddings();
    ASSERT_EQ(entries.size(), 50u);
    // Index 1 is in front because index 0, the oldest, was dropped to make room.
    EXPECT_EQ(entries.front().segmentId, history(50, 0, start)[1].segmentId);
    EXPECT_EQ(entries.back().segmentId, newest.segmentId);
    // 49 prints on axis 0 and one on axis 1, averaged and normalised.
    const float norm = std::sqrt(49.0f * 49.0f + 1.0f);
    EXPECT_NEAR(speaker.currentEmbedding()[0], 49.0f / norm, 1e-6);
    EXPECT_NEAR(speaker.currentEmbedding()[1], 1.0f / norm, 1e-6);
}

TEST(Speaker, WeakPrintsChangeNothing)
{
    Speaker speaker("1", "One", voices::axis(0), 3.0f, start, start);
    std::vector<float> weak(voices::size, 0.0f);
    // One value of 0.09 gives the whole print a length of 0.09, so the refusal has to go by a
    // minimum length and not just by an all-zero test.
    weak[2] = 0.09f;
    const std::vector<float> zero(voices::size, 0.0f);
    for (const auto& print : {zero, weak, std::vector<float>{}})
        speaker.updateMainEmbedding(print, "00000000-0000-4000-8000-000000000001", 4.0f, 0.9f);
    // A history entry is normalised on construction, so only an all-zero or empty one is weak.
    for (const auto& print : {zero, std::vector<float>{}})
        speaker.addRawEmbedding(RawEmbedding("00000000-0000-4000-8000-000000000002", print, start));
    // A refusal must come before the first change: the 4.0 s of a weak update must not reach the
    // duration, nor may the date move.
    EXPECT_EQ(speaker.currentEmbedding(), voices::axis(0));
    EXPECT_EQ(speaker.duration(), 3.0f);
    EXPECT_EQ(speaker.updateCount(), 1);
    EXPECT_EQ(speaker.updatedAt(), start);
    EXPECT_TRUE(speaker.rawEmbeddings().empty());
}

TEST(Speaker, UpdatingBlendsTheNewPrintIntoTheHistoryAverage)
{
    Speaker speaker("1", std::nullopt, voices::axis(0), 1.0f);
    // The history starts empty, so its average is now this print alone, and blending axis 0 with
    // axis 0 changes nothing. The duration becomes 1 + 2 = 3.
    speaker.updateMainEmbedding(voices::axis(0), "00000000-0000-4000-8000-000000000001", 2.0f, 0.9f);
    EXPECT_EQ(speaker.rawEmbeddings().size(), 1u);
    EXPECT_NEAR(speaker.currentEmbedding()[0], 1.0f, 1e-6);
    EXPECT_EQ(speaker.updateCount(), 2);
    EXPECT_EQ(speaker.duration(), 3.0f);

    // The history average is axis 0 and axis 1 in equal parts; then 0.9 of that and 0.1 of axis 1.
    speaker.updateMainEmbedding({voices::axis(1)}, "00000000-0000-4000-8000-000000000002", 1.0f, 0.9f);
    const float half = 1.0f / std::sqrt(2.0f);
    // The new print counts twice, inside the history average and again as the 0.1 share, so y
    // exceeds x. With half at 0.7071, x is 0.6364 and y is 0.7364; dividing by their length 0.9733
    // gives about 0.6539 and 0.7566.
    const float x = 0.9f * half;
    const float y = 0.9f * half + 0.1f;
    const float norm = std::sqrt(x * x + y * y);
    EXPECT_NEAR(speaker.currentEmbedding()[0], x / norm, 1e-6);
    EXPECT_NEAR(speaker.currentEmbedding()[1], y / norm, 1e-6);
    EXPECT_EQ(speaker.updateCount(), 3);
}

TEST(Speaker, MergingAppendsAndCutsToTheNewestFifty)
{
    struct Case {
        std::size_t own;
        std::size_t theirs;
        bool newestFirst;
    };
    // 30 + 30 exceeds the limit of 50, so the merged history is sorted newest first and cut. 20 +
    // 30 fits exactly, so nothing is sorted and the other speaker's entries just follow the own
    // ones.
    for (const Case& c : {Case{30, 30, true}, Case{20, 30, false}}) {
        SCOPED_TRACE(std::to_string(c.own) + "+" + std::to_string(c.theirs));
        Speaker keep("1", "Keep", voices::axis(0), 2.0f);
        Speaker other("2", "Other", voices::axis(1), 3.0f);
        keep.setRawEmbeddings(history(c.own, 0, start));
        other.setRawEmbeddings(history(c.theirs, 1, start + 100s));
        other.setUpdateCount(4);
        keep.mergeWith(other, "Both");

        const auto merged = keep.rawEmbeddings();
        ASSERT_EQ(merged.size(), 50u);
        if (c.newestFirst) {
            EXPECT_TRUE(std::is_sorted(merged.begin(), merged.end(),
                                       [](const auto& a, const auto& b) { return a.timestamp > b.timestamp; }));
            // The other speaker's 30 entries cover seconds 100 to 129 and survive whole. The 20
            // places left go to the newest own entries, seconds 29 down to 10.
            EXPECT_EQ(merged.front().timestamp, start + 129s);
            EXPECT_EQ(merged.back().timestamp, start + 10s);
        } else {
            EXPECT_EQ(merged.front().segmentId, history(c.own, 0, start).front().segmentId);
            EXPECT_EQ(merged.back().segmentId, history(c.theirs, 1, start + 100s).back().segmentId);
        }
        EXPECT_EQ(keep.name(), "Both");
        EXPECT_EQ(keep.duration(), 5.0f);
        EXPECT_EQ(keep.updateCount(), 5);
        EXPECT_EQ(other.rawEmbeddings().size(), c.theirs);
    }
}

TEST(Speaker, RemovingAnEntryRecomputesUnlessTheHistoryEmpties)
{
    Speaker speaker("1", std::nullopt, voices::axis(0));
    auto entries = history(1, 0, start);
    entries.push_back(history(1, 1, start).front());
    // Setting the history does not recompute the main print: it stays on axis 0, although the
    // average of these two entries lies between the axes. That is how the check below can show
    // that an unknown id recomputes nothing.
    speaker.setRawEmbeddings(entries);

    EXPECT_FALSE(speaker.removeRawEmbedding("00000000-0000-4000-8000-999999999999"));
    EXPECT_EQ(speaker.currentEmbedding(), voices::axis(0));

    const auto removed = speaker.removeRawEmbedding(entries[0].segmentId);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->segmentId, entries[0].segmentId);
    EXPECT_EQ(speaker.currentEmbedding(), voices::axis(1));

    // With no entry left there is nothing to average, so the last main print is kept instead of
    // being cleared.
    ASSERT_TRUE(speaker.removeRawEmbedding(entries[1].segmentId));
    EXPECT_TRUE(speaker.rawEmbeddings().empty());
    EXPECT_EQ(speaker.currentEmbedding(), voices::axis(1));
}

TEST(Speaker, JsonKeepsEveryFieldExactlyAndInOrder)
{
    // Neither print has length 1 and the segment id holds lowercase letters, which shows what
    // decoding changes: the id is put in uppercase, the prints stay as they are.
    auto original = Speaker::fromJson(R"({"id":"9","name":"Nine","currentEmbedding":[3,4],"duration":1.25,
        "createdAt":"2027-01-15T08:00:00.123456789Z","updatedAt":"2027-01-15T08:00:01Z","updateCount":3,
        "rawEmbeddings":[{"segmentId":"0a1b2c3d-0000-4000-8000-00000000000f","embedding":[2,0],
        "timestamp":"2027-01-15T08:00:00.5Z"}],"isPermanent":true})");
    ASSERT_TRUE(original) << original.error().message;
    const Speaker& speaker = *original.value();
    EXPECT_EQ(speaker.currentEmbedding(), (std::vector<float>{3, 4})); // not normalised again
    ASSERT_EQ(speaker.rawEmbeddings().size(), 1u);
    EXPECT_EQ(speaker.rawEmbeddings()[0].segmentId, "0A1B2C3D-0000-4000-8000-00000000000F");
    EXPECT_EQ(speaker.rawEmbeddings()[0].embedding, (std::vector<float>{2, 0}));

    const std::string encoded = speaker.toJson();
    std::vector<std::string> keys;
    // ordered_json keeps the keys as they were written. Plain nlohmann::json sorts them by name
    // and would hide a change of order.
    const auto parsed = nlohmann::ordered_json::parse(encoded);
    for (const auto& item : parsed.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "currentEmbedding", "duration", "createdAt", "updatedAt",
                                              "updateCount", "rawEmbeddings", "isPermanent"}));
    auto decoded = Speaker::fromJson(encoded);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded.value()->toJson(), encoded);
    EXPECT_EQ(decoded.value()->createdAt(), speaker.createdAt());
    EXPECT_EQ(decoded.value()->createdAt().time_since_epoch() % 1s, 123456789ns);
}

TEST(Speaker, JsonWithAMissingOrMistypedKeyIsRefused)
{
    const nlohmann::json valid = nlohmann::json::parse(Speaker("4", "Four", voices::axis(0)).toJson());
    struct Case {
        const char* key;
        nlohmann::json value; // null removes the key
    };
    for (const Case& c : {Case{"isPermanent", nullptr}, Case{"updateCount", 1.5}, Case{"currentEmbedding", {1, true}},
                          Case{"createdAt", "yesterday"}, Case{"duration", "1"},
                          Case{"rawEmbeddings", nlohmann::json::parse(R"([{"segmentId":"not-a-uuid",
                              "embedding":[1],"timestamp":"2027-01-15T08:00:00Z"}])")}}) {
        SCOPED_TRACE(c.key);
        nlohmann::json broken = valid;
        if (c.value.is_null())
            broken.erase(c.key);
        else
            broken[c.key] = c.value;
        const auto decoded = Speaker::fromJson(broken.dump());
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().kind, Error::Kind::decoding);
        // For the history the message names the inner segmentId, since the array around it is well
        // formed. The std::string makes == compare characters and not pointers.
        EXPECT_NE(decoded.error().message.find(c.key == std::string("rawEmbeddings") ? "segmentId" : c.key),
                  std::string::npos);
    }
    EXPECT_FALSE(Speaker::fromJson("[1,2"));
}

// Keys a record does not know are passed over whatever they hold, also ones that hold a known key's name.
TEST(Speaker, JsonKeysItDoesNotKnowArePassedOver)
{
    Speaker speaker("4", "Four", voices::axis(0), 2.5f, start, start + 1s, true);
    speaker.setRawEmbeddings(history(2, 3, start));
    const std::string plain = speaker.toJson();
    // The inner names repeat real keys with values of the wrong type, so a decoder that matched
    // names at any depth would change the id or report an error.
    const nlohmann::json unknown = nlohmann::json::parse(R"({"id": 9, "currentEmbedding": [true, {"name": null}],
        "rawEmbeddings": {"segmentId": "x"}, "embedding": "no", "deep": [[[{"isPermanent": 1}]]]})");
    nlohmann::json extended = nlohmann::json::parse(plain);
    extended["aside"] = unknown;
    extended["rawEmbeddings"][1]["aside"] = unknown;
    extended["notes"] = {"a", 1, nullptr};
    const auto decoded = Speaker::fromJson(extended.dump());
    ASSERT_TRUE(decoded) << decoded.error().message;
    // nlohmann::json dumps its keys sorted by name, so equal text here also shows that decoding
    // does not depend on key order.
    EXPECT_EQ(decoded.value()->toJson(), plain);
}

TEST(Speaker, SnapshotsTakeDecimalIdsAndHashOthers)
{
    struct Case {
        const char* id;
        std::optional<std::int64_t> number;
    };
    // The rows hold both ends of the 64-bit range and the first value past the upper end, which no
    // longer counts as a number. A trailing space or a lone sign disqualifies an id too, while a
    // leading plus is accepted.
    for (const Case& c : {Case{"7", 7}, Case{"+12", 12}, Case{"-3", -3}, Case{"9223372036854775807", INT64_MAX},
                          Case{"-9223372036854775808", INT64_MIN}, Case{"9223372036854775808", std::nullopt},
                          Case{"abc", std::nullopt}, Case{"", std::nullopt}, Case{"1 ", std::nullopt},
                          Case{"+", std::nullopt}}) {
        SCOPED_TRACE(c.id);
        const auto sendable = Speaker(c.id, "", voices::axis(0)).toSendable();
        if (c.number) {
            EXPECT_EQ(sendable.id, *c.number);
        } else {
            EXPECT_GE(sendable.id, 0);
        }
    }
    const auto seven = Speaker("7", "", voices::axis(0), 2.0f).toSendable();
    EXPECT_EQ(seven.displayName(), "Speaker #7");
    EXPECT_EQ(seven.mainEmbedding, voices::axis(0));
    EXPECT_EQ(seven.duration, 2.0f);
}

TEST(Speaker, IdentityIsTheIdAlone)
{
    EXPECT_EQ(Speaker("5", "A", voices::axis(0)), Speaker("5", "B", voices::axis(1)));
    EXPECT_EQ(std::hash<Speaker>{}(Speaker("5", "A", {})), std::hash<Speaker>{}(Speaker("5", "B", {})));
    const auto a = Speaker("5", "A", {}).toSendable();
    const auto b = Speaker("5", "B", {}).toSendable();
    // Snapshots compare more than the id, so these two differ although their hashes agree. That is
    // allowed: equal values need equal hashes, not the other way round.
    EXPECT_FALSE(a == b);
    EXPECT_EQ(std::hash<SendableSpeaker>{}(a), std::hash<SendableSpeaker>{}(b));
}
