#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

// Paired, alternating timing of our side against a peer: each pair runs both once, the side that goes
// first alternates, and the ratio of each pair is kept so drift in the machine's load falls on both.
namespace PairedTimer {

inline double seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Pairs {
    std::vector<double> ours, theirs, ratios;
    void add(double a, double b)
    {
        ours.push_back(a);
        theirs.push_back(b);
        ratios.push_back(a / b);
    }
    void print(const char* label, const char* oursName = "mlrt") const
    {
        std::printf("%-34s %s %8.2f ms  whisper.cpp %8.2f ms  median ratio %.3f\n", label, oursName, median(ours) * 1e3,
                    median(theirs) * 1e3, median(ratios));
    }
};

// A side's worker threads may spin for a while after it returns (onnxruntime's do by default); the other
// side starts once they have stopped, so neither runs beside the other's leftovers.
inline void settle()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Runs both sides, ours first on odd pairs and the peer first on even ones.
inline void alternate(int i, const std::function<void()>& ours, const std::function<void()>& theirs)
{
    const std::function<void()>& first = i % 2 ? ours : theirs;
    const std::function<void()>& second = i % 2 ? theirs : ours;
    first();
    settle();
    second();
    settle();
}

inline void pair(Pairs& pairs, int i, const std::function<void()>& ours, const std::function<void()>& theirs)
{
    double a = 0, b = 0;
    alternate(i, [&] { a = seconds(ours); }, [&] { b = seconds(theirs); });
    pairs.add(a, b);
}

}
