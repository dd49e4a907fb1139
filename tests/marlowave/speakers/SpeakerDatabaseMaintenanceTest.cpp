/*
 * Covers moving a history entry from one speaker to another and the statistics over the whole
 * database. Moving an entry is plain bookkeeping: the tests check that prints, durations and
 * update counts stay as they were. The statistics are checked both as returned values and as the
 * logged line, which differ once the confidence passes 1.
 */
#include "LogRecorder.h"
#include "Voices.h"

#include "marlowave/speakers/SpeakerManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace marlowave;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Level = AppLogger::Level;

namespace {

// Makes a history with predictable segment ids, so that calling it again with the same arguments
// gives the same ids: entry 0 of axis 0 ends in 10000, entry 1 of axis 5 in 10501. Up to 100
// entries per axis stay distinct. The prints alternate between two neighbouring axes.
std::vector<RawEmbedding> entries(std::size_t count, std::size_t axis)
{
    std::vector<RawEmbedding> history;
    for (std::size_t i = 0; i < count; ++i)
        history.emplace_back("00000000-0000-4000-8000-0000000" + std::to_string(10000 + axis * 100 + i),
                             voices::axis(axis + i % 2), std::chrono::system_clock::now());
    return history;
}

}

TEST(SpeakerDatabaseMaintenance, ReassigningMovesOneEntryAndNothingElse)
{
    SpeakerManager manager;
    manager.upsertSpeaker("1", voices::axis(0), 3.0f, entries(2, 0), 2);
    manager.upsertSpeaker("2", voices::axis(5), 4.0f, entries(50, 5), 50);
    const auto moved = entries(2, 0)[0].segmentId;
    const auto sourceBefore = manager.getSpeaker("1")->currentEmbedding();
    const auto targetBefore = manager.getSpeaker("2")->currentEmbedding();

    LogRecorder log;
    EXPECT_TRUE(manager.reassignSegment(moved, "1", "2"));
    const auto source = manager.getSpeaker("1");
    const auto target = manager.getSpeaker("2");
    EXPECT_EQ(source->rawEmbeddings().size(), 1u);
    ASSERT_EQ(target->rawEmbeddings().size(), 51u); // no history limit here
    EXPECT_EQ(target->rawEmbeddings().back().segmentId, moved);
    // The entry left behind lies on axis 1 while the stored print lies on axis 0, so a print
    // recomputed from the history would be noticed here.
    EXPECT_EQ(source->currentEmbedding(), sourceBefore);
    EXPECT_EQ(target->currentEmbedding(), targetBefore);
    EXPECT_EQ(source->duration(), 3.0f);
    EXPECT_EQ(target->updateCount(), 50);
    EXPECT_THAT(log.messages(Level::info), ElementsAre("✅ Reassigned segment " + moved + " from 1 to 2"));

    // To the same speaker: the entry moves to the end.
    const auto first = target->rawEmbeddings().front().segmentId;
    EXPECT_TRUE(manager.reassignSegment(first, "2", "2"));
    EXPECT_EQ(target->rawEmbeddings().size(), 51u);
    EXPECT_EQ(target->rawEmbeddings().back().segmentId, first);
}

TEST(SpeakerDatabaseMaintenance, ReassigningRefusesUnknownSpeakersAndSegments)
{
    SpeakerManager manager;
    manager.upsertSpeaker("1", voices::axis(0), 3.0f, entries(1, 0), 1);
    LogRecorder log;
    EXPECT_FALSE(manager.reassignSegment(entries(1, 0)[0].segmentId, "1", "7"));
    // The speaker exists but the segment does not. The warning shows the id in capitals, as
    // segment ids are brought to upper case.
    EXPECT_FALSE(manager.reassignSegment("0000000a-0000-4000-8000-000000000001", "1", "1"));
    EXPECT_THAT(log.messages(Level::warning),
                ElementsAre("One or both speakers not found: from=1, to=7",
                            "Segment 0000000A-0000-4000-8000-000000000001 not found in speaker 1"));
    EXPECT_EQ(manager.getSpeaker("1")->rawEmbeddings().size(), 1u);
}

TEST(SpeakerDatabaseMaintenance, StatisticsAverageUpdatesPerSpeakerCappedAtOne)
{
    SpeakerManager manager;
    LogRecorder log;
    const auto empty = manager.globalStatistics();
    EXPECT_EQ(empty.speakerCount, 0);
    EXPECT_EQ(empty.averageConfidence, 0.0f);
    EXPECT_THAT(log.messages(), IsEmpty());
    EXPECT_THAT(manager.listSpeakerIds(), IsEmpty());

    struct Case {
        std::int64_t first;
        std::int64_t second;
        float confidence;
        const char* shown;
    };
    // The confidence is the average number of updates divided by ten. With 1 and 3 updates the
    // average is 2, giving 0.2; with 30 and 10 it is 20, giving 2.0, which is returned as 1 but
    // logged as 2.00.
    for (const Case& c : {Case{1, 3, 0.2f, "0.20"}, Case{30, 10, 1.0f, "2.00"}}) {
        SCOPED_TRACE(c.shown);
        SpeakerManager counted;
        counted.upsertSpeaker("1", voices::axis(0), 1.5f, entries(1, 0), c.first);
        counted.upsertSpeaker("2", voices::axis(1), 2.25f, {}, c.second);
        LogRecorder statsLog;
        const auto stats = counted.globalStatistics();
        EXPECT_EQ(stats.speakerCount, 2);
        EXPECT_EQ(stats.totalDuration, 3.75f);
        EXPECT_FLOAT_EQ(stats.averageConfidence, c.confidence);
        EXPECT_EQ(stats.speakersWithHistory, 1);
        EXPECT_THAT(statsLog.messages(Level::info),
                    ElementsAre(std::string("Global stats - Speakers: 2, Duration: 3.8s, Avg confidence: ") + c.shown
                                + ", With history: 1"));
    }
}
