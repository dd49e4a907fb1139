#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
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

// Runs both sides, ours first on odd pairs and the peer first on even ones.
inline void alternate(int i, const std::function<void()>& ours, const std::function<void()>& theirs)
{
    if (i % 2) {
        ours();
        theirs();
    } else {
        theirs();
        ours();
    }
}

inline void pair(Pairs& pairs, int i, const std::function<void()>& ours, const std::function<void()>& theirs)
{
    double a = 0, b = 0;
    alternate(i, [&] { a = seconds(ours); }, [&] { b = seconds(theirs); });
    pairs.add(a, b);
}

}
