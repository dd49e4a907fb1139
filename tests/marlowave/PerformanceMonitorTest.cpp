/*
 * Checks the timing and memory records of measured operations, alone and around a scripted
 * transcription. Scripted memory readings make the peaks exact. Real elapsed time varies, so speed
 * is checked by multiplying the factor back by the time, which must give the audio's length.
 */
#include "ScriptedParakeet.h"

#include <marlowave/AsrManager.h>
#include <marlowave/PerformanceMonitor.h>

#include <gtest/gtest.h>

using namespace marlowave;

namespace {

// Memory readings taken in turn from a list.
PerformanceMonitor::MemoryReader readings(std::vector<float> values)
{
    // The position is shared, so copies of the reader continue one sequence. It wraps at the end,
    // and the list must not be empty.
    auto next = std::make_shared<std::size_t>(0);
    return [values, next] { return values[(*next)++ % values.size()]; };
}

}

TEST(PerformanceMonitor, RecordsAggregateAndReset)
{
    // The first run reads 300 and then 200, so its peak is 300. That is also the largest value
    // listed, so the maximum stays there whatever later runs read.
    PerformanceMonitor monitor(readings({300.0f, 200.0f, 100.0f, 150.0f}));
    EXPECT_FALSE(monitor.aggregatedMetrics());
    auto first = monitor.measureOperation<int>("Run", 4.0f, [] { return Result<int>(7); });
    ASSERT_TRUE(first);
    EXPECT_EQ(first->first, 7);
    const ASRPerformanceMetrics record = first->second;
    EXPECT_EQ(record.peakMemoryMB, 300.0f) << "the earlier reading wins when memory went down";
    EXPECT_FLOAT_EQ(record.rtfx * float(record.totalProcessingTime), 4.0f);
    // The first 83 characters stop just before the total time, which differs from run to run.
    EXPECT_EQ(record.summary().substr(0, 83), "Performance Metrics:\n- Preprocessor: 0.000s\n- Encoder: 0.000s\n- Decoder: 0.000s\n- T");
    auto aggregate = monitor.aggregatedMetrics();
    ASSERT_TRUE(aggregate);
    EXPECT_EQ(aggregate->sampleCount, 1);
    EXPECT_EQ(aggregate->averageRTFx, record.rtfx);
    EXPECT_EQ(aggregate->averageProcessingTime, record.totalProcessingTime);
    EXPECT_EQ(aggregate->maxMemoryMB, 300.0f);

    auto failed = monitor.measureOperation<int>("Run", 1.0f, [] { return Result<int>(Error{Error::Kind::invalidInput, "no"}); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().description(), "no");
    EXPECT_EQ(monitor.aggregatedMetrics()->sampleCount, 1) << "a failed run keeps no record";

    ASSERT_TRUE(monitor.measureOperation<int>("Run", 1.0f, [] { return Result<int>(1); }));
    EXPECT_EQ(monitor.aggregatedMetrics()->maxMemoryMB, 300.0f);
    monitor.resetMetrics();
    EXPECT_FALSE(monitor.aggregatedMetrics());
}

TEST(PerformanceMonitor, AggregateSummaryLines)
{
    // 42.25 is exact in binary and halfway between two results, so it rounds to the even digit and
    // prints as 42.2.
    const AggregatedMetrics aggregate{42.25f, 0.5, 812.5f, 3};
    EXPECT_EQ(aggregate.summary(), "Aggregated Metrics (3 samples):\n- Average RTFx: 42.2x real-time\n"
                                   "- Average Processing Time: 0.500s\n- Max Memory Usage: 812.5 MB");
    EXPECT_GT(PerformanceMonitor::residentMemoryMB(), 0.0f);
}

TEST(PerformanceMonitor, MeasuredTranscription)
{
    ScriptedParakeet models;
    *models.script = [](std::int64_t frame, std::int64_t) {
        // Frame 4 alone yields token 5, which becomes the text "a". The answer for the other
        // frames adds no text.
        return frame == 4 ? ScriptedParakeet::Decision{5, 0.7f, 1} : ScriptedParakeet::Decision{8192, 1.0f, 1};
    };
    AsrManager manager;
    manager.initialize(models.models());
    PerformanceMonitor monitor;
    auto measured = manager.transcribeWithMetrics(std::vector<float>(32000, 0.0f), &monitor);
    ASSERT_TRUE(measured);
    ASSERT_TRUE(measured->second);
    // 32000 samples last 2 seconds at 16000 per second.
    EXPECT_NEAR(measured->second->rtfx * float(measured->second->totalProcessingTime), 2.0f, 1e-4);
    EXPECT_FALSE(measured->first.performanceMetrics);
    // Without a monitor the transcription is the same but carries no metrics, and the first
    // monitor's count stays at 1.
    auto plain = manager.transcribeWithMetrics(std::vector<float>(32000, 0.0f), nullptr);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->second);
    EXPECT_EQ(plain->first.text, measured->first.text);
    EXPECT_EQ(plain->first.text, "a");
    EXPECT_EQ(monitor.aggregatedMetrics()->sampleCount, 1);
}
