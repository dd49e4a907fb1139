/*
 * Exercises the functions in SpeakerUtilities, which work on prints and histories and hand back
 * new values, so results can be checked mostly without a Speaker. Distance and print validation
 * come first, then the steps a segment goes through: assignment, speaker creation, history
 * changes, updating and merging. Averaging and the search for the closest speaker close the file.
 * Where a problem is reported through the log, a LogRecorder is created before the call and the
 * level and text are compared.
 */
#include "LogRecorder.h"
#include "Voices.h"

#include "marlowave/speakers/SpeakerUtilities.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>

using namespace marlowave;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Level = AppLogger::Level;
namespace su = SpeakerUtilities;

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
const SpeakerDate start = std::chrono::system_clock::from_time_t(1'800'000'000);

std::string segment(std::size_t index)
{
    // The text takes 36 characters and a terminator, which fits in 40. The index is written as
    // twelve uppercase hex digits, so segment(99) ends in 000000000063.
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012zX", index);
    return text;
}

su::History history(std::size_t count, std::size_t axis, std::size_t firstSecond)
{
    su::History entries;
    for (std::size_t i = 0; i < count; ++i)
        entries.emplace_back(segment(axis * 1000 + i), voices::axis(axis), start + std::chrono::seconds(firstSecond + i));
    return entries;
}

}

TEST(SpeakerUtilities, CosineDistanceCoversItsRange)
{
    std::vector<float> print(voices::size);
    for (std::size_t i = 0; i < print.size(); ++i)
        print[i] = static_cast<float>(i % 7) - 3.0f;
    std::vector<float> negated = print;
    for (float& value : negated)
        value = -value;
    struct Case {
        const char* name;
        std::vector<float> a;
        std::vector<float> b;
        float expected;
    };
    // {3, 4} and {6, 8} point the same way with lengths 5 and 10, so the dot product 50 divided by
    // 50 gives a cosine of 1 and a distance of 0.
    for (const Case& c : {Case{"itself", print, print, 0.0f}, Case{"negation", print, negated, 2.0f},
                          Case{"orthogonal", voices::axis(0), voices::axis(3), 1.0f},
                          Case{"unnormalised", {3, 4}, {6, 8}, 0.0f}}) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(su::cosineDistance(c.a, c.b), c.expected, 1e-6);
    }
    // Unit-length prints skip the division: exactly 1 - dot.
    const auto near = voices::atDistance(0.3f);
    // Only near[0] meets a nonzero partner, so dot is that one value, about 0.7, and rounding in
    // the sum plays no part. The exact comparison can then expose a division by a length slightly
    // off 1.
    float dot = 0;
    for (std::size_t i = 0; i < voices::size; ++i)
        dot += near[i] * voices::axis(0)[i];
    EXPECT_EQ(su::cosineDistance(voices::axis(0), near), 1.0f - dot);
}

TEST(SpeakerUtilities, UnusablePrintsAreInfinitelyFarWithAMessage)
{
    struct Case {
        std::vector<float> a;
        std::vector<float> b;
        Level level;
        std::string message;
    };
    // Differing lengths and empty prints are logged as errors, but an all-zero print only as a
    // warning: its shape is valid, it just has no direction to compare.
    for (const Case& c : {Case{std::vector<float>(256, 1), std::vector<float>(255, 1), Level::error,
                               "Invalid embeddings: a.count=256, b.count=255"},
                          Case{{}, {}, Level::error, "Invalid embeddings: a.count=0, b.count=0"},
                          Case{std::vector<float>(4, 0), {1, 2, 3, 4}, Level::warning, "Zero magnitude embedding detected"}}) {
        SCOPED_TRACE(c.message);
        LogRecorder log;
        EXPECT_EQ(su::cosineDistance(c.a, c.b), inf);
        EXPECT_THAT(log.messages(c.level), ElementsAre(c.message));
    }
}

TEST(SpeakerUtilities, ValidationRejectsEmptyWeakAndNonFinitePrints)
{
    struct Case {
        std::vector<float> print;
        bool valid;
        Level level;
        std::string message;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The rows show the order of the checks. A NaN value makes the length NaN, which does not pass
    // the minimum, so it is reported as low magnitude. An infinite value gives an infinite length,
    // passes the minimum and is caught by the later check. {0.05, 0.05} has length sqrt(0.005),
    // about 0.0707, below the 0.1 asked for.
    for (const Case& c : {Case{{}, false, Level::error, "Empty embedding"},
                          Case{{0.05f, 0.05f}, false, Level::warning, "Low magnitude embedding: 0.070710"},
                          Case{{1, nan}, false, Level::warning, "Low magnitude embedding: nan"},
                          Case{{1, inf}, false, Level::error, "Embedding contains NaN or Inf"},
                          Case{{0.3f, 0.0f}, true, Level::error, ""}}) {
        SCOPED_TRACE(c.message);
        LogRecorder log;
        EXPECT_EQ(su::validateEmbedding(c.print, 0.1f), c.valid);
        const auto messages = log.messages(c.level);
        if (c.message.empty()) {
            EXPECT_TRUE(log.messages().empty());
        } else {
            EXPECT_THAT(messages, ElementsAre(HasSubstr(c.message)));
        }
    }
}

TEST(SpeakerUtilities, AssignmentDecisionsFollowTheFirstRuleThatApplies)
{
    struct Case {
        float distance;
        float duration;
        const AssignmentConfig* config;
        bool assign;
        bool update;
        const char* reason;
    };
    const auto& standard = AssignmentConfig::defaultConfig();
    const auto& strict = AssignmentConfig::strict();
    // A very close match wins before the duration counts: 0.15 is assigned even with 0.5 s of
    // speech, though so short a segment does not update the speaker. Further out, updating is
    // stricter than assigning: 0.45 with 4.0 s does both, while 0.5 with 5.0 s, or 0.4 with 2.0 s,
    // is only assigned.
    for (const Case& c : {Case{0.15f, 0.5f, &standard, true, false, "Very high confidence match"},
                          Case{0.15f, 4.0f, &standard, true, true, "Very high confidence match"},
                          Case{0.4f, 5.0f, &standard, true, true, "Sufficient confidence and duration"},
                          Case{0.45f, 4.0f, &standard, true, true, "Sufficient confidence and duration"},
                          Case{0.5f, 5.0f, &standard, true, false, "Sufficient confidence and duration"},
                          Case{0.4f, 2.0f, &standard, true, false, "Sufficient confidence and duration"},
                          Case{0.65f, 5.0f, &standard, false, false, "Distance too far"},
                          Case{0.5f, 0.5f, &standard, false, false, "Duration too short"},
                          Case{0.6f, 5.0f, &strict, false, false, "Distance too far"}}) {
        SCOPED_TRACE(std::to_string(c.distance) + " " + std::to_string(c.duration));
        const auto decision = su::decideAssignment(c.distance, c.duration, *c.config);
        EXPECT_EQ(decision.shouldAssign, c.assign);
        EXPECT_EQ(decision.shouldUpdate, c.update);
        EXPECT_EQ(decision.reason, c.reason);
        EXPECT_FLOAT_EQ(decision.confidence, 1.0f - c.distance);
    }
    EXPECT_EQ(AssignmentConfig::standard().maxDistanceForAssignment, standard.maxDistanceForAssignment);
}

TEST(SpeakerUtilities, CreationNeedsEnoughSpeechAndAUsablePrint)
{
    // 3.9 s is refused and 4.0 s is enough, so the minimum itself is accepted. Each failing call
    // breaks one condition, so its reason is unambiguous.
    const auto tooShort = su::prepareSpeakerCreation("3", std::nullopt, 3.9f, voices::axis(0));
    ASSERT_TRUE(std::holds_alternative<SpeakerCreationFailure>(tooShort));
    EXPECT_EQ(std::get<SpeakerCreationFailure>(tooShort).reason, "Duration 3.9 < minimum 4.0");

    const auto weak = su::prepareSpeakerCreation("3", std::nullopt, 4.0f, std::vector<float>(256, 0.0f));
    ASSERT_TRUE(std::holds_alternative<SpeakerCreationFailure>(weak));
    EXPECT_EQ(std::get<SpeakerCreationFailure>(weak).reason, "Invalid embedding: failed quality checks");

    const auto made = su::prepareSpeakerCreation("3", std::nullopt, 4.0f, std::vector<float>{0, 2});
    ASSERT_TRUE(std::holds_alternative<SpeakerCreationParams>(made));
    EXPECT_EQ(std::get<SpeakerCreationParams>(made).name, "Speaker 3");
    EXPECT_EQ(std::get<SpeakerCreationParams>(made).embedding, (std::vector<float>{0, 1}));

    LogRecorder log;
    // createSpeaker turns the failure into a null pointer and a log line, so a caller that needs
    // the reason as a value has to use prepareSpeakerCreation.
    EXPECT_EQ(su::createSpeaker("4", "Ann", 1.0f, voices::axis(0)), nullptr);
    EXPECT_THAT(log.messages(Level::error), ElementsAre("Failed to create speaker: Duration 1.0 < minimum 4.0"));
    const auto speaker = su::createSpeaker("4", "Ann", 5.0f, std::vector<float>{0, 3});
    ASSERT_NE(speaker, nullptr);
    EXPECT_EQ(speaker->name(), "Ann");
    EXPECT_EQ(speaker->currentEmbedding(), (std::vector<float>{0, 1}));
    EXPECT_EQ(speaker->updateCount(), 1);
    EXPECT_FALSE(speaker->isPermanent());
}

TEST(SpeakerUtilities, AppendingKeepsTheHistoryWithinItsLimit)
{
    struct Case {
        std::size_t before;
        std::size_t after;
        bool recalculate;
    };
    // The limit is 3. A full history loses its front entry and stays at 3, a shorter one grows by
    // one, and the flag to recalculate is set in the rows that end with three entries.
    for (const Case& c : {Case{3, 3, true}, Case{0, 1, false}, Case{1, 2, false}, Case{2, 3, true}}) {
        SCOPED_TRACE(c.before);
        // This print has three values where the history has 256, and its time is no later than
        // theirs. Neither matters here: it goes to the end, normalised to {0, 0, 1}.
        const auto appended = su::appendRawEmbedding(history(c.before, 0, 0), segment(99), std::vector<float>{0, 0, 2}, start, 3);
        ASSERT_TRUE(appended);
        ASSERT_EQ(appended->history.size(), c.after);
        EXPECT_EQ(appended->shouldRecalculate, c.recalculate);
        EXPECT_EQ(appended->history.back().embedding, (std::vector<float>{0, 0, 1}));
        if (c.before == 3) {
            EXPECT_EQ(appended->history.front().segmentId, segment(1));
        }
    }
    LogRecorder log;
    // A refused print gives an empty result, not the unchanged history. The second warning names
    // the segment in uppercase although the id was passed in lowercase.
    EXPECT_FALSE(su::appendRawEmbedding({}, "0000000a-0000-4000-8000-00000000000b", std::vector<float>{0.01f}, start, 3));
    EXPECT_THAT(log.messages(Level::warning),
                ElementsAre(HasSubstr("Low magnitude"), "Invalid embedding for segment 0000000A-0000-4000-8000-00000000000B"));
}

TEST(SpeakerUtilities, RemovingFromAHistoryReportsWhatRemains)
{
    const auto two = history(2, 0, 0);
    const auto removed = su::removeRawEmbedding(two, segment(1));
    EXPECT_EQ(removed.history.size(), 1u);
    ASSERT_TRUE(removed.removed);
    EXPECT_EQ(removed.removed->segmentId, segment(1));
    // One entry remains, so there is something to average. Removing that one as well empties the
    // history, and the flag is then false.
    EXPECT_TRUE(removed.shouldRecalculate);
    EXPECT_FALSE(su::removeRawEmbedding(removed.history, segment(0)).shouldRecalculate);
    // The first removal returned a new history, so two still holds both entries.
    const auto missing = su::removeRawEmbedding(two, segment(7));
    EXPECT_EQ(missing.history.size(), 2u);
    EXPECT_FALSE(missing.removed);
    EXPECT_FALSE(missing.shouldRecalculate);
}

TEST(SpeakerUtilities, UpdatingWithoutACurrentPrintStillRecordsTheSegment)
{
    LogRecorder log;
    // Blending needs a current print, so the updated print is left out and an error is logged. The
    // segment still counts: the history goes from 2 to 3 entries and the duration from 3.0 to 5.0,
    // and the flag asks for a recalculation.
    const auto result = su::updateSpeakerEmbedding({}, history(2, 0, 0), voices::axis(1), segment(9), 3.0f, 2.0f, 0.9f, 1.0f);
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->updatedMainEmbedding);
    EXPECT_EQ(result->updatedRawEmbeddings.size(), 3u);
    EXPECT_EQ(result->updatedDuration, 5.0f);
    EXPECT_TRUE(result->shouldRecalculate);
    EXPECT_THAT(log.messages(Level::error), ElementsAre("Invalid embeddings for update"));

    // Half a second is below the minimum of 1.0 passed last, so the segment is refused whole.
    EXPECT_FALSE(su::updateSpeakerEmbedding(voices::axis(0), {}, voices::axis(1), segment(9), 3.0f, 0.5f, 0.9f, 1.0f));
    const auto full = su::updateSpeakerEmbedding(voices::axis(0), history(50, 0, 0), voices::axis(1), segment(9), 0, 2.0f);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->updatedRawEmbeddings.size(), 50u);
    ASSERT_TRUE(full->updatedMainEmbedding);
    // The new print enters only as the 0.1 share and not also through the history average, unlike
    // in Speaker::updateMainEmbedding. The length is sqrt(0.82), about 0.9055, which gives 0.9939
    // and 0.1104.
    const float norm = std::sqrt(0.81f + 0.01f);
    EXPECT_NEAR((*full->updatedMainEmbedding)[0], 0.9f / norm, 1e-6);
    EXPECT_NEAR((*full->updatedMainEmbedding)[1], 0.1f / norm, 1e-6);
}

TEST(SpeakerUtilities, MergingKeepsTheNewestEntriesAndAveragesThem)
{
    // 60 entries meet a limit of 50. Newest first, seconds 119 to 100 come from the second history
    // and 39 to 10 from the first; seconds 0 to 9 are dropped.
    const auto merged = su::mergeSpeakerData(history(40, 0, 0), history(20, 1, 100), 50, 2.0f, 3.0f);
    ASSERT_EQ(merged.history.size(), 50u);
    EXPECT_EQ(merged.history.front().timestamp, start + std::chrono::seconds(119));
    EXPECT_EQ(merged.history.back().timestamp, start + std::chrono::seconds(10));
    EXPECT_EQ(merged.duration, 5.0f);
    // 30 prints on axis 0 and 20 on axis 1.
    ASSERT_TRUE(merged.mainEmbedding);
    const float norm = std::sqrt(30.0f * 30.0f + 20.0f * 20.0f);
    EXPECT_NEAR((*merged.mainEmbedding)[0], 30.0f / norm, 1e-6);
    EXPECT_NEAR((*merged.mainEmbedding)[1], 20.0f / norm, 1e-6);
}

TEST(SpeakerUtilities, AveragingSkipsPrintsOfAnotherLength)
{
    // The print with 128 values is passed over whole. Had its ones been added in, index 2 would
    // not be zero below.
    std::vector<float> shorter(128, 1.0f);
    const auto average = su::averageEmbeddings({voices::axis(0), shorter, voices::axis(1)});
    ASSERT_TRUE(average);
    ASSERT_EQ(average->size(), 256u);
    EXPECT_NEAR((*average)[0], 1.0f / std::sqrt(2.0f), 1e-6);
    EXPECT_NEAR((*average)[2], 0.0f, 1e-6);
    EXPECT_FALSE(su::averageEmbeddings({}));
    // An empty print in front gives no average, even though a usable one follows.
    EXPECT_FALSE(su::averageEmbeddings({{}, voices::axis(0)}));
}

TEST(SpeakerUtilities, ClosestSpeakerKeepsTheFirstOfATie)
{
    // Both speakers are at distance 1 from the query, so a later one has to be strictly closer to
    // replace the first, and list order settles a tie.
    const auto first = std::make_shared<Speaker>("1", std::nullopt, voices::axis(1));
    const auto second = std::make_shared<Speaker>("2", std::nullopt, voices::axis(2));
    const auto [closest, distance] = su::findClosestSpeaker(voices::axis(0), {first, second});
    EXPECT_EQ(closest, first);
    EXPECT_EQ(distance, 1.0f);
    // Without speakers the null pointer comes with an infinite distance, so a test against a
    // finite limit turns it down as well.
    const auto [none, far] = su::findClosestSpeaker(voices::axis(0), {});
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(far, inf);
}
