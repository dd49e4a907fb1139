/*
 * Exercises the operations that change the set of stored speakers: loading, merging, removing,
 * upserting and resetting. Each test builds its own managers, puts speakers along separate axes so
 * that their prints differ, and then checks ids, counters and the exact log lines. Two rules run
 * through the tests: permanence protects a speaker when the caller asks for it, and ids that are
 * decimal numbers drive the counter for new ids.
 */
#include "LogRecorder.h"
#include "Voices.h"

#include "marlowave/speakers/SpeakerManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace marlowave;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Level = AppLogger::Level;
using Mode = SpeakerInitializationMode;

namespace {

// Builds a speaker with 2 seconds of speech and one history entry. A size of 128 cuts the print
// short to give one that loading must refuse. The segment id takes its last digit from the axis,
// so speakers on axes 5 and 6 have distinct entries that can be told apart after a merge.
std::shared_ptr<Speaker> speaker(const std::string& id, std::size_t axis, bool permanent = false,
                                 std::size_t size = voices::size)
{
    auto print = voices::axis(axis);
    print.resize(size);
    auto made = std::make_shared<Speaker>(id, "Name " + id, print, 2.0f, std::nullopt, std::nullopt, permanent);
    made->addRawEmbedding(RawEmbedding("00000000-0000-4000-8000-00000000000" + std::to_string(axis % 10), print,
                                       std::chrono::system_clock::now()));
    return made;
}

}

// Speaker 7 is refused for its 128 values and therefore does not count towards the highest id,
// which stays at 3. The id "x" is stored but is no decimal number, so it leaves the counter alone.
TEST(SpeakerDatabaseAdministration, LoadingSkipsWrongSizesAndCountsDecimalIds)
{
    SpeakerManager manager;
    LogRecorder log;
    manager.initializeKnownSpeakers({speaker("3", 3), speaker("x", 4), speaker("7", 7, false, 128)}, Mode::skip, true);
    EXPECT_EQ(manager.speakerIds(), (std::vector<std::string>{"3", "x"}));
    EXPECT_EQ(manager.highestSpeakerId(), 3);
    EXPECT_EQ(manager.nextSpeakerId(), 4);
    EXPECT_THAT(log.messages(Level::error), ElementsAre("Skipping speaker 7 - invalid embedding size: 128"));
    EXPECT_THAT(log.messages(Level::info),
                ElementsAre("Initialized known speaker: 3 with 1 raw embeddings",
                            "Initialized known speaker: x with 1 raw embeddings",
                            "Initialized with 2 known speakers, next ID will be: 4"));
}

// Each row stores a speaker "5", loads another speaker with the same id and checks which one
// survives. The loaded one is named "Loaded" and has its own history entry, so name and history
// size tell skipping (1 entry, old name), merging (2 entries) and overwriting (1 entry, new name)
// apart.
TEST(SpeakerDatabaseAdministration, EachLoadModeTreatsAnExistingIdItsOwnWay)
{
    struct Case {
        Mode mode;
        bool storedPermanent;
        bool protect;
        const char* expectedName; // of the speaker stored under "5" afterwards
        std::size_t expectedHistory;
        std::int64_t expectedNext;
        Level level;
        const char* message;
    };
    // A load works out the next id afresh from the speakers it accepts. Where the loaded 5 is
    // taken in, the next id is 6; where it is refused, the count restarts at 1 although a 5 is
    // still stored. In the last row the protected reset keeps the permanent 5, so the load then
    // meets it and is refused just as in overwrite mode.
    for (const Case& c : {
             Case{Mode::skip, false, true, "Name 5", 1, 1, Level::error, "Speaker 5 is already initialized. Skipping new speaker."},
             Case{Mode::merge, false, true, "Loaded", 2, 6, Level::warning, "Speaker 5 is already initialized. Merging with old speaker."},
             Case{Mode::merge, true, true, "Name 5", 1, 1, Level::error, "Failed to merge Speaker 5 into Speaker 5 because the existing speaker is permanent. Skipping"},
             Case{Mode::merge, true, false, "Loaded", 2, 6, Level::warning, "Speaker 5 is already initialized. Merging with old speaker."},
             Case{Mode::overwrite, false, true, "Loaded", 1, 6, Level::warning, "Speaker 5 is already initialized. Overwriting old speaker."},
             Case{Mode::overwrite, true, true, "Name 5", 1, 1, Level::error, "Failed to overwrite Speaker 5 because it is permanent. Skipping"},
             Case{Mode::reset, true, true, "Name 5", 1, 1, Level::error, "Failed to overwrite Speaker 5 because it is permanent. Skipping"},
         }) {
        SCOPED_TRACE(c.message);
        SpeakerManager manager;
        const auto stored = speaker("5", 5, c.storedPermanent);
        manager.initializeKnownSpeakers({stored}, Mode::skip, true);
        manager.upsertSpeaker("0", voices::axis(0), 1.0f); // not permanent: a reset drops it
        auto loaded = speaker("5", 6);
        loaded->setName("Loaded");
        // Recording begins after the setup, so the lines of the first load are not among those
        // checked.
        LogRecorder log;
        manager.initializeKnownSpeakers({loaded}, c.mode, c.protect);
        EXPECT_EQ(manager.getSpeaker("5")->name(), c.expectedName);
        EXPECT_EQ(manager.getSpeaker("5")->rawEmbeddings().size(), c.expectedHistory);
        EXPECT_EQ(manager.nextSpeakerId(), c.expectedNext);
        EXPECT_THAT(log.messages(c.level), Contains(c.message));
        EXPECT_EQ(manager.hasSpeaker("0"), c.mode != Mode::reset);
        if (c.mode == Mode::merge && c.expectedName == std::string("Loaded")) {
            EXPECT_EQ(manager.getSpeaker("5"), stored); // the stored object absorbs the loaded one
        }
        if (c.mode == Mode::reset) {
            EXPECT_EQ(log.messages(Level::info).front(), "Speaker database reset");
        }
    }
}

// The flag passed to removeSpeaker decides whether permanence counts: with true the permanent
// speaker 1 stays and a warning is logged, with false it goes. Granting or revoking permanence for
// the missing id 9 changes nothing but the log.
TEST(SpeakerDatabaseAdministration, PermanenceProtectsOnlyWhenAsked)
{
    SpeakerManager manager;
    manager.initializeKnownSpeakers({speaker("1", 1), speaker("2", 2)}, Mode::skip, true);
    LogRecorder log;
    manager.makeSpeakerPermanent("1");
    manager.makeSpeakerPermanent("9");
    manager.removeSpeaker("1", true);
    EXPECT_TRUE(manager.hasSpeaker("1"));
    manager.revokePermanence("9");
    EXPECT_THAT(log.messages(Level::warning),
                ElementsAre("Failed to mark speaker 9 as permanent (speaker not found).",
                            "Failed to remove speaker: 1 (Speaker is permanent)",
                            "Failed to revoke permanence from speaker 9 (speaker not found)."));
    manager.removeSpeaker("1", false);
    EXPECT_FALSE(manager.hasSpeaker("1"));

    manager.makeSpeakerPermanent("2");
    manager.resetPermanentFlags();
    EXPECT_THAT(manager.permanentSpeakerIds(), IsEmpty());
}

TEST(SpeakerDatabaseAdministration, MergingFoldsOneSpeakerIntoAnother)
{
    SpeakerManager manager;
    manager.initializeKnownSpeakers({speaker("1", 1), speaker("2", 2, true)}, Mode::skip, true);
    manager.mergeSpeaker("1", "1");
    manager.mergeSpeaker("1", "9");
    manager.mergeSpeaker("2", "1");
    EXPECT_EQ(manager.speakerCount(), 2); // equal ids, a missing id and a protected source do nothing

    // The pointer keeps the source alive after the manager has dropped it. Its history still has
    // one entry afterwards, which shows that merging copies the entries to the target and does not
    // move them out.
    const auto removed = manager.getSpeaker("1");
    manager.mergeSpeaker("1", "2", "Both");
    EXPECT_EQ(manager.speakerIds(), std::vector<std::string>{"2"});
    EXPECT_EQ(manager.getSpeaker("2")->name(), "Both");
    // Both speakers came with 2 seconds, and merging adds them up.
    EXPECT_EQ(manager.getSpeaker("2")->duration(), 4.0f);
    EXPECT_EQ(removed->rawEmbeddings().size(), 1u);
}

TEST(SpeakerDatabaseAdministration, MergeablePairsKeepThePermanentSpeaker)
{
    struct Case {
        float distance;
        bool secondPermanent;
        std::vector<MergeablePair> expected;
    };
    // With a threshold of 0.5 the speakers at 0.4 form a pair and those at 0.6 do not. The first
    // id of a pair is merged into the second, so a permanent 2 is named second; if neither is
    // permanent, the later id 2 is merged into the earlier 1.
    for (const Case& c : {Case{0.4f, true, {{"1", "2"}}}, Case{0.4f, false, {{"2", "1"}}}, Case{0.6f, true, {}}}) {
        SCOPED_TRACE(std::to_string(c.distance));
        SpeakerManager manager;
        manager.upsertSpeaker("1", voices::axis(0), 1.0f);
        manager.upsertSpeaker("2", voices::atDistance(c.distance), 1.0f, {}, 1, std::nullopt, std::nullopt,
                              c.secondPermanent);
        EXPECT_EQ(manager.findMergeablePairs(0.5f, true), c.expected);
    }
    SpeakerManager manager;
    manager.upsertSpeaker("1", voices::axis(0), 1.0f, {}, 1, std::nullopt, std::nullopt, true);
    manager.upsertSpeaker("2", voices::axis(0), 1.0f, {}, 1, std::nullopt, std::nullopt, true);
    LogRecorder log;
    EXPECT_THAT(manager.findMergeablePairs(0.5f, true), IsEmpty());
    EXPECT_THAT(log.messages(Level::info), ElementsAre("findMergeablePairs: Skipping 1 and 2 as both are permanent"));
    // Without the exclusion even two permanent speakers are paired, and the second one is again
    // the one to keep.
    EXPECT_EQ(manager.findMergeablePairs(0.5f, false), (std::vector<MergeablePair>{{"1", "2"}}));
}

TEST(SpeakerDatabaseAdministration, PairsAtExactlyTheThresholdAreNotMergeable)
{
    SpeakerManager manager;
    manager.upsertSpeaker("1", voices::axis(0), 1.0f);
    manager.upsertSpeaker("2", voices::atDistance(0.5f), 1.0f);
    // Speaker 1 lies on axis 0, so the distance is 1 minus the first value of the other print. It
    // is taken from the stored print because normalizing may have changed the last bits, and a
    // limit that is off by one bit would miss the boundary. The next larger float then lets the
    // pair in.
    const float exact = 1.0f - manager.getSpeaker("2")->currentEmbedding()[0];
    EXPECT_THAT(manager.findMergeablePairs(exact, true), IsEmpty());
    EXPECT_THAT(manager.findMergeablePairs(std::nextafter(exact, 1.0f), true), ::testing::SizeIs(1));
}

TEST(SpeakerDatabaseAdministration, RemovalByAgeAndByPredicateSparesProtectedSpeakers)
{
    SpeakerManager manager;
    const auto old = std::chrono::system_clock::now() - std::chrono::hours(2);
    // Speaker 1 has been idle for two hours and exceeds the limit of 3600 seconds. Speaker 2 is
    // just as old but permanent, and 3 is new.
    manager.upsertSpeaker("1", voices::axis(1), 1.0f, {}, 1, old, old);
    manager.upsertSpeaker("2", voices::axis(2), 1.0f, {}, 1, old, old, true);
    manager.upsertSpeaker("3", voices::axis(3), 1.0f);
    LogRecorder log;
    manager.removeSpeakersInactiveFor(3600, true);
    EXPECT_EQ(manager.speakerIds(), (std::vector<std::string>{"2", "3"}));
    EXPECT_THAT(log.messages(Level::info), ElementsAre("Removing speaker 1 due to inactivity"));

    // With a limit of zero even the speaker stored a moment ago counts as inactive, so permanence
    // alone decides who stays.
    manager.removeSpeakersInactiveFor(0, true);
    EXPECT_EQ(manager.speakerIds(), (std::vector<std::string>{"2"}));

    int calls = 0;
    // The predicate agrees to every removal and counts its calls. One call with speaker 2 still
    // stored means that permanent speakers are shown to the predicate too and are spared
    // regardless of its answer.
    manager.removeNonPermanentSpeakers([&](const Speaker&) { return ++calls > 0; });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(manager.hasSpeaker("2"));
    manager.removeSpeakers([](const Speaker& s) { return s.id() == "2"; }, false);
    EXPECT_EQ(manager.speakerCount(), 0);
    EXPECT_EQ(log.messages(Level::info).back(), "Removing speaker 2 based on predicate");
}

TEST(SpeakerDatabaseAdministration, UpsertUpdatesInPlaceOrInsertsAndRaisesTheCounters)
{
    SpeakerManager manager;
    for (std::size_t axis = 0; axis < 4; ++axis)
        manager.assignSpeaker(voices::axis(axis), 2.0f);
    manager.makeSpeakerPermanent("1");
    const auto before = manager.getSpeaker("1");
    const auto created = before->createdAt();

    // An upsert of a known id changes the existing object, so pointers held elsewhere see the new
    // values. Print, duration and update count are replaced; name, creation time and permanence
    // stay, even though false is passed for the last. The print is not normalized on this path.
    manager.upsertSpeaker("1", {3, 4}, 9.0f, {}, 7, std::nullopt, std::nullopt, false);
    const auto after = manager.getSpeaker("1");
    EXPECT_EQ(after, before);
    EXPECT_TRUE(after->isPermanent());
    EXPECT_EQ(after->currentEmbedding(), (std::vector<float>{3, 4})); // stored as given
    EXPECT_EQ(after->duration(), 9.0f);
    EXPECT_EQ(after->updateCount(), 7);
    EXPECT_EQ(after->name(), "Speaker 1");
    EXPECT_EQ(after->createdAt(), created);
    EXPECT_EQ(manager.nextSpeakerId(), 5);

    manager.upsertSpeaker("12", voices::axis(12), 1.0f);
    EXPECT_EQ(manager.nextSpeakerId(), 13);
    EXPECT_EQ(manager.highestSpeakerId(), 12);
    // A new speaker's print is normalized, so {0, 2} becomes {0, 1}, and its length is not checked
    // here. An id that is no number leaves the next id at 13.
    manager.upsertSpeaker("abc", {0, 2}, 1.0f);
    EXPECT_EQ(manager.nextSpeakerId(), 13);
    EXPECT_EQ(manager.getSpeaker("abc")->name(), "abc");
    EXPECT_EQ(manager.getSpeaker("abc")->currentEmbedding(), (std::vector<float>{0, 1}));

    const Speaker record("12", "ignored", voices::axis(30), 4.0f);
    // The overload for a whole speaker passes on its duration but not its name: the stored speaker
    // keeps the name "12" it got from its id.
    manager.upsertSpeaker(record);
    EXPECT_EQ(manager.getSpeaker("12")->name(), "12");
    EXPECT_EQ(manager.getSpeaker("12")->duration(), 4.0f);
}

TEST(SpeakerDatabaseAdministration, ResetKeepsPermanentSpeakersOnlyWhenProtected)
{
    SpeakerManager manager;
    manager.upsertSpeaker("4", voices::axis(4), 1.0f, {}, 1, std::nullopt, std::nullopt, true);
    manager.upsertSpeaker("x", voices::axis(5), 1.0f, {}, 1, std::nullopt, std::nullopt, true);
    manager.upsertSpeaker("9", voices::axis(9), 1.0f);
    // A protected reset drops 9 and recounts from what is left: 4 is the highest number, "x" does
    // not count, and so 5 comes next. An unprotected reset starts again at 1.
    manager.reset(true);
    EXPECT_EQ(manager.speakerIds(), (std::vector<std::string>{"4", "x"}));
    EXPECT_EQ(manager.highestSpeakerId(), 4);
    EXPECT_EQ(manager.nextSpeakerId(), 5);
    manager.reset(false);
    EXPECT_EQ(manager.speakerCount(), 0);
    EXPECT_EQ(manager.highestSpeakerId(), 0);
    EXPECT_EQ(manager.nextSpeakerId(), 1);
}
