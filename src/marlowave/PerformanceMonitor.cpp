/*
 * Stores one record per finished measurement and condenses them into averages and a memory peak.
 * The measuring templates in the header call append, and aggregatedMetrics reads the same list
 * under the same mutex. resetMetrics empties the list, after which there is no aggregate until
 * another record arrives.
 */
#include "PerformanceMonitor.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace marlowave {

std::string AggregatedMetrics::summary() const
{
    char buffer[256];
    std::snprintf(buffer, sizeof buffer,
                  "Aggregated Metrics (%lld samples):\n- Average RTFx: %.1fx real-time\n- Average Processing Time: %.3fs\n"
                  "- Max Memory Usage: %.1f MB",
                  static_cast<long long>(sampleCount), double(averageRTFx), averageProcessingTime, double(maxMemoryMB));
    return buffer;
}

// An empty reader is replaced by residentMemoryMB, so m_memoryReader can be called without a
// check.
PerformanceMonitor::PerformanceMonitor(MemoryReader memoryReader)
    : m_logger("Performance"), m_memoryReader(memoryReader ? std::move(memoryReader) : MemoryReader(&residentMemoryMB))
{
}

float PerformanceMonitor::residentMemoryMB()
{
    std::ifstream statm("/proc/self/statm");
    // The first two numbers in statm are total and resident size, both in pages, so the first must
    // be read to reach the second.
    long long sizePages = 0;
    long long residentPages = 0;
    if (!(statm >> sizePages >> residentPages))
        return 0;
    const float bytes = float(residentPages * sysconf(_SC_PAGESIZE));
    // Each factor is 1/1024: 25600 pages of 4096 bytes are 104857600 bytes, which gives 100.
    return bytes * 0.0009765625f * 0.0009765625f;
}

void PerformanceMonitor::append(const std::string& name, const ASRPerformanceMetrics& record)
{
    {
        std::lock_guard lock(m_mutex);
        m_metrics.push_back(record);
    }
    // Logged after the lock is released, so slow logging does not hold up other runs.
    m_logger.info(name + " completed: " + record.summary());
}

std::optional<AggregatedMetrics> PerformanceMonitor::aggregatedMetrics() const
{
    std::lock_guard lock(m_mutex);
    if (m_metrics.empty())
        return std::nullopt;
    AggregatedMetrics aggregate;
    float rtfxSum = 0;
    double timeSum = 0;
    for (const ASRPerformanceMetrics& record : m_metrics) {
        rtfxSum += record.rtfx;
        timeSum += record.totalProcessingTime;
        aggregate.maxMemoryMB = std::max(aggregate.maxMemoryMB, record.peakMemoryMB);
    }
    aggregate.sampleCount = std::int64_t(m_metrics.size());
    // The mean of the per-run factors, so a short run weighs as much as a long one.
    aggregate.averageRTFx = rtfxSum / float(m_metrics.size());
    aggregate.averageProcessingTime = timeSum / double(m_metrics.size());
    return aggregate;
}

void PerformanceMonitor::resetMetrics()
{
    std::lock_guard lock(m_mutex);
    m_metrics.clear();
}

}
