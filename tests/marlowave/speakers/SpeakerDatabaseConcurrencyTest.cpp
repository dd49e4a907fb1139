/*
 * Runs four assigning threads, three reading threads and one administrating thread against a
 * single manager, then checks the totals. The assigners count themselves out through an atomic
 * counter, and the other threads loop until it reaches zero, so they overlap with the assignments
 * and still end. Failures inside the threads are gathered in one atomic flag and asserted after
 * all have been joined.
 */
#include "Voices.h"

#include "marlowave/speakers/DecimalId.h"
#include "marlowave/speakers/SpeakerManager.h"

#include <atomic>
#include <gtest/gtest.h>
#include <set>
#include <thread>

using namespace marlowave;

// Assigners, readers and an administrator work on one database at once. Every voice must end up as
// exactly one speaker, and no update may be lost. Build with -DSCRIVORA_SANITIZE=thread to have data
// races reported as well.
TEST(SpeakerDatabaseConcurrency, AssignmentsQueriesAndChangesStayConsistent)
{
    constexpr std::size_t voiceCount = 8;
    constexpr int assigners = 4;
    constexpr int assignmentsEach = 300;
    AppLogger::setSink([](const AppLogger::Record&) {}); // thousands of routine lines
    SpeakerManager manager(0.84f, 0.56f, 1.0f, 2.0f);
    std::atomic<int> running{assigners};
    std::atomic<bool> broken{false};

    std::vector<std::thread> threads;
    for (int t = 0; t < assigners; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < assignmentsEach; ++i) {
                // The offset t makes the threads start on different voices, so several of them
                // compete to create the first speakers. A voice created twice would show up later
                // as a ninth numbered speaker.
                const auto speaker = manager.assignSpeaker(voices::axis((i + t) % voiceCount), 1.0f);
                if (!speaker || !decimalIdValue(speaker->id()))
                    broken = true;
            }
            --running;
        });
    }
    for (int r = 0; r < 3; ++r) {
        threads.emplace_back([&] {
            while (running > 0) {
                const auto ids = manager.speakerIds();
                if (std::set<std::string>(ids.begin(), ids.end()).size() != ids.size())
                    broken = true;
                for (const auto& [id, speaker] : manager.getAllSpeakers()) {
                    if (speaker->id() != id || speaker->rawEmbeddings().size() > Speaker::maxRawEmbeddings
                        || speaker->toJson().empty())
                        broken = true;
                }
                manager.findClosestSpeaker(voices::axis(3));
                manager.findMatchingSpeakers(voices::axis(4), 2.0f);
                manager.findMergeablePairs();
                manager.findSpeakerIds([](const Speaker& speaker) { return speaker.duration() > 10; });
                manager.globalStatistics();
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; running > 0; ++i) {
            const std::string own = "guest-" + std::to_string(i % 5);
            // Guest ids are not decimal numbers, so they are left out of the totals and do not
            // move the id counter. Their axes, 100 to 104, are far from the voices on axes 0 to 7.
            manager.upsertSpeaker(own, voices::axis(100 + i % 5), 1.0f);
            manager.makeSpeakerPermanent(std::to_string(1 + i % voiceCount));
            manager.revokePermanence(std::to_string(1 + (i + 3) % voiceCount));
            // Both thresholds lie between 0, the distance of a voice to itself, and 1, the
            // distance between two axes, so switching them does not alter any match.
            manager.setSpeakerThreshold(i % 2 ? 0.84f : 0.7f);
        }
    });
    for (auto& thread : threads)
        thread.join();
    AppLogger::setSink({});

    EXPECT_FALSE(broken);
    std::int64_t updates = 0;
    float duration = 0;
    std::size_t voicesFound = 0;
    for (const auto& speaker : manager.getSpeakerList()) {
        if (!decimalIdValue(speaker->id()))
            continue;
        ++voicesFound;
        updates += speaker->updateCount();
        duration += speaker->duration();
    }
    EXPECT_EQ(voicesFound, voiceCount);
    // Each assignment counts as one update, whether it creates or updates a speaker: 4 times 300
    // makes 1200. The duration can be compared exactly because a float holds whole numbers of this
    // size without rounding.
    EXPECT_EQ(updates, assigners * assignmentsEach);
    EXPECT_EQ(duration, static_cast<float>(assigners * assignmentsEach));
    EXPECT_EQ(manager.nextSpeakerId(), static_cast<std::int64_t>(voiceCount + 1));
}
