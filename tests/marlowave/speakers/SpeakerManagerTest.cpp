/*
 * Tests how a manager assigns a print to a speaker, how queries find speakers and how ids are
 * handed out. An assignment measures the distance to the closest speaker and then updates that
 * speaker, merely adds speaking time, creates a new speaker or returns null. Most expectations
 * rest on prints along separate axes, which are 1 apart, or on prints made at a chosen distance
 * from axis 0.
 */
#include "LogRecorder.h"
#include "Voices.h"

#include "marlowave/speakers/SpeakerManager.h"
#include "marlowave/speakers/SpeakerUtilities.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <limits>

using namespace marlowave;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Level = AppLogger::Level;

namespace {

// The distance reported when no speaker is found.
constexpr float inf = std::numeric_limits<float>::infinity();

}

TEST(SpeakerManager, TheFirstVoiceCreatesSpeakerOne)
{
    // The values are the speaker threshold, the embedding threshold, the least duration for a new
    // speaker and the least duration for updating a print. One second equals the third value, and
    // a speaker is still created: the minimum is inclusive.
    SpeakerManager manager(0.84f, 0.56f, 1.0f, 2.0f);
    LogRecorder log;
    const auto speaker = manager.assignSpeaker(voices::axis(0), 1.0f);
    ASSERT_NE(speaker, nullptr);
    EXPECT_EQ(speaker->id(), "1");
    EXPECT_EQ(speaker->name(), "Speaker 1");
    EXPECT_EQ(speaker->duration(), 1.0f);
    EXPECT_EQ(speaker->rawEmbeddings().size(), 1u);
    EXPECT_EQ(speaker->updateCount(), 1);
    EXPECT_EQ(manager.getSpeaker("1"), speaker);
    EXPECT_EQ(manager.nextSpeakerId(), 2);
    EXPECT_EQ(manager.highestSpeakerId(), 1);
    EXPECT_THAT(log.messages(Level::info), ElementsAre("Created new speaker 1 (distance to closest: inf)"));
}

// A print that is too short in time is a routine event and logged at debug level, while one of the
// wrong size is an error. Neither uses up an id.
TEST(SpeakerManager, RefusedPrintsLeaveTheDatabaseAsItWas)
{
    SpeakerManager manager(0.84f, 0.56f, 1.0f, 2.0f);
    LogRecorder log;
    EXPECT_EQ(manager.assignSpeaker(voices::axis(0), 0.5f), nullptr);
    EXPECT_EQ(manager.assignSpeaker(std::vector<float>(255, 1.0f), 5.0f), nullptr);
    EXPECT_EQ(manager.speakerCount(), 0);
    EXPECT_EQ(manager.nextSpeakerId(), 1);
    EXPECT_EQ(manager.highestSpeakerId(), 0);
    EXPECT_THAT(log.messages(Level::debug), ElementsAre("Audio segment too short (0.5s) to create new speaker"));
    EXPECT_THAT(log.messages(Level::error), ElementsAre("Invalid embedding size: 255"));
}

// These prints have the right size and enough speech, so they get as far as creation and fail the
// quality check there. The id must not be spent on the failure: the next good print still becomes
// speaker 1.
TEST(SpeakerManager, APrintNoSpeakerCanBeMadeOfCreatesNone)
{
    std::vector<float> withNaN = voices::axis(0);
    withNaN[3] = std::numeric_limits<float>::quiet_NaN();
    for (const std::vector<float>& print : {std::vector<float>(voices::size, 0.0f), withNaN}) {
        SpeakerManager manager(0.84f, 0.56f, 1.0f, 2.0f);
        LogRecorder log;
        EXPECT_EQ(manager.assignSpeaker(print, 5.0f), nullptr);
        EXPECT_EQ(manager.speakerCount(), 0);
        EXPECT_EQ(manager.nextSpeakerId(), 1);
        EXPECT_THAT(log.messages(Level::error), ::testing::Contains("Failed to create speaker: Invalid embedding: failed quality checks"));
        EXPECT_EQ(manager.assignSpeaker(voices::axis(0), 5.0f)->id(), "1");
    }
}

TEST(SpeakerManager, DistanceDecidesBetweenUpdateLooseMatchAndNewSpeaker)
{
    struct Case {
        float distance;
        float duration;
        const char* assignedId; // "" when nothing is returned
        std::int64_t updateCount;
        float speakerOneDuration;
    };
    // At 0.3, below 0.56, the print is learned: two updates and 5 + 2 = 7 seconds. At 0.7, between
    // 0.56 and 0.84, only the time is added, even for half a second (5.5). At 0.9 the voice is
    // unknown: 2 seconds are enough for speaker 2, half a second gives null.
    for (const Case& c : {Case{0.3f, 2.0f, "1", 2, 7.0f}, Case{0.7f, 2.0f, "1", 1, 7.0f},
                          Case{0.7f, 0.5f, "1", 1, 5.5f}, Case{0.9f, 2.0f, "2", 1, 5.0f},
                          Case{0.9f, 0.5f, "", 1, 5.0f}}) {
        SCOPED_TRACE(std::to_string(c.distance) + " " + std::to_string(c.duration));
        SpeakerManager manager(0.84f, 0.56f, 1.0f, 2.0f);
        const auto one = manager.assignSpeaker(voices::axis(0), 5.0f);
        const auto before = one->currentEmbedding();
        const auto assigned = manager.assignSpeaker(voices::atDistance(c.distance), c.duration);
        EXPECT_EQ(assigned ? assigned->id() : "", c.assignedId);
        EXPECT_EQ(one->updateCount(), c.updateCount);
        EXPECT_EQ(one->duration(), c.speakerOneDuration);
        // The print and the history change together with the update count, so a loose match must
        // leave both alone.
        EXPECT_EQ(one->currentEmbedding() != before, c.updateCount == 2);
        EXPECT_EQ(one->rawEmbeddings().size(), static_cast<std::size_t>(c.updateCount));
    }
}

TEST(SpeakerManager, AssignmentIsStrictAtTheThresholdWhileQueriesAreInclusive)
{
    SpeakerManager manager(0.84f, 0.56f, 1.0f, 2.0f);
    manager.assignSpeaker(voices::axis(0), 5.0f);
    const auto print = voices::atDistance(0.6f);
    // The limit comes from the same distance function on the same vectors, so it matches the
    // manager's result to the last bit. A literal 0.6 could fall on either side of it.
    const float exact = SpeakerUtilities::cosineDistance(print, voices::axis(0));

    const auto [closest, distance] = manager.findClosestSpeaker(print, exact);
    EXPECT_EQ(closest, "1");
    EXPECT_EQ(distance, exact);
    EXPECT_THAT(manager.findMatchingSpeakers(print, exact), ElementsAre(std::pair<std::string, float>{"1", exact}));
    EXPECT_EQ(manager.findClosestSpeaker(print, std::nextafter(exact, 0.0f)).first, std::nullopt);

    // A separate manager is used because a successful assignment would change speaker 1 before the
    // last check. The third argument replaces the speaker threshold for this call.
    SpeakerManager justAbove(0.84f, 0.56f, 1.0f, 2.0f);
    justAbove.assignSpeaker(voices::axis(0), 5.0f);
    EXPECT_EQ(justAbove.assignSpeaker(print, 2.0f, std::nextafter(exact, 1.0f))->id(), "1");

    // A distance equal to the threshold is no match here, although both queries above accepted it,
    // so a new speaker is made.
    const auto assigned = manager.assignSpeaker(print, 2.0f, exact);
    ASSERT_NE(assigned, nullptr);
    EXPECT_EQ(assigned->id(), "2");
}

TEST(SpeakerManager, QueriesFindNothingInAnEmptyOrDistantDatabase)
{
    SpeakerManager manager;
    EXPECT_EQ(manager.findClosestSpeaker(voices::axis(0)), (std::pair<std::optional<std::string>, float>{std::nullopt, inf}));
    manager.assignSpeaker(voices::axis(0), 5.0f);
    // Axis 1 is at distance 1, beyond the default threshold. The result is then the same as for an
    // empty database: no id and infinity, not the distance that was too large.
    EXPECT_EQ(manager.findClosestSpeaker(voices::axis(1)), (std::pair<std::optional<std::string>, float>{std::nullopt, inf}));
    EXPECT_THAT(manager.findMatchingSpeakers(voices::axis(1)), IsEmpty());
    EXPECT_EQ(manager.getSpeaker("2"), nullptr);
    EXPECT_FALSE(manager.hasSpeaker("2"));
}

TEST(SpeakerManager, MatchesComeNearestFirstWithTiesInScanOrder)
{
    SpeakerManager manager;
    for (std::size_t axis : {0, 1, 2})
        manager.assignSpeaker(voices::axis(axis), 5.0f);
    std::vector<float> print(voices::size, 0.0f);
    print[0] = 0.5f;
    print[1] = 0.5f;
    print[2] = 0.7f;
    // The limit of 2 admits every speaker. Speaker 3 holds axis 2, where the print is strongest,
    // and comes first at about 0.30; speakers 1 and 2 tie at about 0.50 and keep their scan order.
    const auto matches = manager.findMatchingSpeakers(print, 2.0f);
    ASSERT_EQ(matches.size(), 3u);
    EXPECT_EQ(matches[0].first, "3");
    EXPECT_EQ(matches[1].first, "1");
    EXPECT_EQ(matches[2].first, "2");
    EXPECT_EQ(matches[1].second, matches[2].second);
}

TEST(SpeakerManager, IdsSortAsTexts)
{
    SpeakerManager manager;
    for (std::size_t axis = 0; axis < 10; ++axis)
        EXPECT_EQ(manager.assignSpeaker(voices::axis(axis), 2.0f)->id(), std::to_string(axis + 1));
    // Ids are compared as text, so "10" stands before "2". The other lists of ids follow the same
    // order.
    EXPECT_EQ(manager.speakerIds(), (std::vector<std::string>{"1", "10", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(manager.listSpeakerIds(), manager.speakerIds());
    manager.makeSpeakerPermanent("10");
    manager.makeSpeakerPermanent("2");
    EXPECT_EQ(manager.permanentSpeakerIds(), (std::vector<std::string>{"10", "2"}));

    // Removal never lowers the counter: ids are not reused.
    manager.removeSpeaker("10", false);
    EXPECT_EQ(manager.assignSpeaker(voices::axis(20), 2.0f)->id(), "11");
}

// Lookups return the stored object itself and not a copy. A name set through one pointer is seen
// through the others and by predicates, so callers who change a speaker change the database.
TEST(SpeakerManager, QueriesShareTheLiveSpeakers)
{
    SpeakerManager manager;
    const auto created = manager.assignSpeaker(voices::axis(0), 2.0f);
    manager.getSpeaker("1")->setName("Ann");
    EXPECT_EQ(created->name(), "Ann");
    EXPECT_EQ(manager.getAllSpeakers().at("1"), created);
    EXPECT_EQ(manager.getSpeakerList(), std::vector<SpeakerManager::SpeakerPointer>{created});
    EXPECT_THAT(manager.findSpeakerIds([](const Speaker& speaker) { return speaker.name() == "Ann"; }),
                ElementsAre("1"));
}

// Loaded speakers may already hold the numbers the counter hands out next.
TEST(SpeakerManager, ANewSpeakerNeverTakesAnExistingId)
{
    SpeakerManager manager;
    manager.upsertSpeaker("4", voices::axis(40), 3.0f);
    manager.upsertSpeaker("6", voices::axis(60), 3.0f);
    LogRecorder log;
    // Loading sets the counter from the loaded ids alone, here 2, although 4 and 6 are already
    // stored. That is why the highest id reads 2 and the next one 3.
    manager.initializeKnownSpeakers({std::make_shared<Speaker>("2", "Two", voices::axis(20))},
                                    SpeakerInitializationMode::skip, true);
    EXPECT_EQ(manager.highestSpeakerId(), 2);
    EXPECT_EQ(manager.nextSpeakerId(), 3);
    EXPECT_EQ(log.messages(Level::info).back(), "Initialized with 3 known speakers, next ID will be: 3");

    std::vector<std::string> created;
    for (std::size_t axis : {1, 2, 3, 5})
        created.push_back(manager.assignSpeaker(voices::axis(axis), 2.0f)->id());
    // The counter steps over numbers in use: after 3 it finds 4 taken and gives 5, then finds 6
    // taken and gives 7 and 8. Without this, new voices would replace the stored speakers 4 and 6,
    // whose prints are checked next.
    EXPECT_EQ(created, (std::vector<std::string>{"3", "5", "7", "8"}));
    EXPECT_EQ(manager.getSpeaker("4")->currentEmbedding(), voices::axis(40));
    EXPECT_EQ(manager.getSpeaker("6")->currentEmbedding(), voices::axis(60));
    EXPECT_EQ(manager.speakerCount(), 7);
    EXPECT_EQ(manager.highestSpeakerId(), 8);

    // Loading only numbers below a stored one moves the next id past it at once.
    SpeakerManager loaded;
    loaded.upsertSpeaker("3", voices::axis(30), 3.0f);
    loaded.initializeKnownSpeakers({std::make_shared<Speaker>("1", "One", voices::axis(10)),
                                    std::make_shared<Speaker>("2", "Two", voices::axis(20))},
                                   SpeakerInitializationMode::merge, true);
    // The loaded ids 1 and 2 would make 3 the next one, but 3 is stored, so the counter already
    // stands at 4 before any assignment.
    EXPECT_EQ(loaded.nextSpeakerId(), 4);
    EXPECT_EQ(loaded.assignSpeaker(voices::axis(0), 2.0f)->id(), "4");
}

TEST(SpeakerManager, ThresholdsAreReadableAndWritable)
{
    SpeakerManager manager(0.84f, 0.56f, 1.0f, 2.0f);
    EXPECT_EQ(manager.minEmbeddingUpdateDuration(), 2.0f);
    manager.assignSpeaker(voices::axis(0), 2.0f);
    manager.setSpeakerThreshold(0.2f);
    manager.setMinSpeechDuration(3.0f);
    // At 0.3 the print is beyond the new threshold of 0.2, and its 2 seconds are below the new
    // minimum of 3, so it neither matches nor creates a speaker.
    EXPECT_EQ(manager.assignSpeaker(voices::atDistance(0.3f), 2.0f), nullptr);
    manager.setSpeakerThreshold(0.5f);
    manager.setEmbeddingThreshold(0.1f);
    // Now 0.3 lies between 0.1 and 0.5. The minimum of 3 seconds still holds, but it limits new
    // speakers and not matches, so the 2 seconds are added to the first 2.
    const auto matched = manager.assignSpeaker(voices::atDistance(0.3f), 2.0f);
    ASSERT_NE(matched, nullptr);
    EXPECT_EQ(matched->updateCount(), 1); // a loose match: duration only
    EXPECT_EQ(matched->duration(), 4.0f);
}
