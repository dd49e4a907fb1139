#pragma once

#include "ASRPerformanceMetrics.h"
#include "AggregatedMetrics.h"
#include "AppLogger.h"
#include "Result.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace marlowave {

// Measures recognition runs: wall-clock time, real-time factor and resident memory before and after,
// keeping one record per finished run. Runs may overlap; records follow the order they finish in.
class PerformanceMonitor {
public:
    using MemoryReader = std::function<float()>;

    // Resident memory in MB from the process's own accounting unless a reader is given.
    explicit PerformanceMonitor(MemoryReader memoryReader = {});

    template <typename T>
    Result<std::pair<T, ASRPerformanceMetrics>> measureOperation(const std::string& name, float audioDuration,
                                                                 const std::function<Result<T>()>& operation)
    {
        const auto start = std::chrono::steady_clock::now();
        const float before = m_memoryReader();
        Result<T> value = operation();
        if (!value)
            return value.error();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const float after = m_memoryReader();
        ASRPerformanceMetrics record;
        record.totalProcessingTime = elapsed;
        record.rtfx = audioDuration / float(elapsed);
        record.peakMemoryMB = before <= after ? after : before;
        append(name, record);
        return std::pair<T, ASRPerformanceMetrics>{std::move(value.value()), record};
    }

    template <typename T>
    Result<std::pair<T, double>> measureComponent(const std::string&, const std::function<Result<T>()>& operation)
    {
        const auto start = std::chrono::steady_clock::now();
        Result<T> value = operation();
        if (!value)
            return value.error();
        return std::pair<T, double>{std::move(value.value()), std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
    }

    std::optional<AggregatedMetrics> aggregatedMetrics() const;
    void resetMetrics();

    // The process's resident memory in MB; 0 when it cannot be read.
    static float residentMemoryMB();

private:
    void append(const std::string& name, const ASRPerformanceMetrics& record);

    AppLogger m_logger;
    MemoryReader m_memoryReader;
    mutable std::mutex m_mutex;
    std::vector<ASRPerformanceMetrics> m_metrics;
};

}
