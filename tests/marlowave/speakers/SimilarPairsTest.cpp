/*
 * Checks the search for mergeable pairs against a plain double loop over the same prints. The
 * fixture fills a manager and a parallel vector, where position i belongs to the speaker whose id
 * is "s" and i in three digits. The test then goes through several thresholds, builds the expected
 * pairs from cosineDistance and compares both lists, order included.
 */
#include "Voices.h"

#include "marlowave/speakers/SpeakerManager.h"
#include "marlowave/speakers/SpeakerUtilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

using namespace marlowave;

namespace {

// Prints in tight groups, so many pairs lie near any threshold, with the odd ones a database may hold:
// almost-unit prints (whose distance skips the division), prints of no magnitude, of another length or
// not finite.
void fill(SpeakerManager& made, std::vector<std::vector<float>>& prints)
{
    // A fixed seed repeats the same prints on each run with the same standard library.
    std::mt19937 random(61);
    std::normal_distribution<float> normal;
    std::vector<std::vector<float>> centres(40, std::vector<float>(voices::size));
    for (auto& centre : centres)
        for (float& value : centre)
            value = normal(random);
    for (int i = 0; i < 600; ++i) {
        std::vector<float> print = centres[std::size_t(i) % centres.size()];
        const float spread = 0.05f * float(i % 7);
        for (float& value : print)
            value += spread * normal(random);
        if (i % 5 == 0)
            print = l2Normalize(print);
        // Multiples of ten are multiples of five too, so these prints have just been normalized
        // and end up with a length near 1.0004.
        if (i % 10 == 0)
            for (float& value : print)
                value *= 1.0004f;
        if (i == 100)
            print.assign(voices::size, 0.0f);
        if (i == 200)
            print.resize(128);
        if (i == 300)
            print[9] = std::numeric_limits<float>::infinity();
        if (i == 400)
            print[9] = std::nanf("");
        char id[8];
        std::snprintf(id, sizeof id, "s%03d", i);
        // Inserting normalizes a print, so a plain axis goes in first and the real print is set on
        // the stored object afterwards.
        made.upsertSpeaker(id, voices::axis(0), 1.0f, {}, 1, std::nullopt, std::nullopt, i % 13 == 0);
        made.getSpeaker(id)->setCurrentEmbedding(print);
        prints.push_back(print);
    }
}

}

// The pair search over a whole matrix product gives exactly the pairs each pair's own distance gives.
TEST(SimilarPairs, MatchTheDistanceOfEveryPair)
{
    std::vector<std::vector<float>> prints;
    SpeakerManager manager;
    fill(manager, prints);
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < prints.size(); ++i) {
        char id[8];
        std::snprintf(id, sizeof id, "s%03zu", i);
        ids.push_back(id);
    }
    ASSERT_EQ(manager.speakerIds().size(), prints.size());
    std::size_t nearThreshold = 0;
    for (const float threshold : {0.02f, 0.1f, 0.3f, 0.65f, 1.0f, 2.0f}) {
        SCOPED_TRACE(threshold);
        std::vector<MergeablePair> expected;
        for (std::size_t i = 0; i < prints.size(); ++i)
            for (std::size_t j = i + 1; j < prints.size(); ++j) {
                const bool firstKept = (i % 13 == 0), secondKept = (j % 13 == 0);
                if (firstKept && secondKept)
                    continue;
                const float distance = SpeakerUtilities::cosineDistance(prints[i], prints[j]);
                nearThreshold += std::abs(distance - threshold) < 0.01f;
                // The speaker to be merged away comes first, the one that stays second: when near
                // enough, s001 and s013 give {s001, s013}, while s001 and s002 give {s002, s001}.
                // A NaN distance fails the comparison and yields no pair.
                if (distance < threshold)
                    expected.push_back(secondKept ? MergeablePair{ids[i], ids[j]} : MergeablePair{ids[j], ids[i]});
            }
        EXPECT_EQ(manager.findMergeablePairs(threshold, true), expected);
    }
    EXPECT_GT(nearThreshold, 100u) << "the fixture puts pairs at the edge of the thresholds";
}
