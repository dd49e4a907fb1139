#pragma once

#include "online/DiarizationResult.h"

#include <gtest/gtest.h>

// Two runs found exactly the same: segments with their ids, times, qualities and prints, and the speaker
// database when there is one.
inline void expectSameDiarisation(const marlowave::DiarizationResult& got, const marlowave::DiarizationResult& want)
{
    ASSERT_EQ(got.segments.size(), want.segments.size());
    for (size_t i = 0; i < want.segments.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got.segments[i].speakerId, want.segments[i].speakerId);
        EXPECT_EQ(got.segments[i].startTimeSeconds, want.segments[i].startTimeSeconds);
        EXPECT_EQ(got.segments[i].endTimeSeconds, want.segments[i].endTimeSeconds);
        EXPECT_EQ(got.segments[i].qualityScore, want.segments[i].qualityScore);
        EXPECT_EQ(got.segments[i].embedding, want.segments[i].embedding);
    }
    EXPECT_EQ(got.speakerDatabase, want.speakerDatabase);
}
