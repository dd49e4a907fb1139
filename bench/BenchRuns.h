/*
 * Compares the wall time of two commands and tracks the peak memory of the first. Pairs call the
 * single-run step twice per round, swapping which command goes first, and the rounds are then
 * reduced to medians. Nothing is kept between calls, and runs never overlap because each child is
 * waited for before the next starts.
 */
#pragma once

#include "ChildProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Paired, alternating runs of our program and its peer as child processes with output to /dev/null.
struct BenchRuns {
    using Command = std::vector<std::string>;

    struct Measure {
        double seconds = 0;
        long peakKilobytes = 0;
    };

    struct Result {
        double oursMedian = 0;
        double peerMedian = 0;
        double ratioMedian = 0; // ours / peer
        long oursPeakKilobytes = 0;
    };

    static Measure run(const Command& arguments)
    {
        // The clock starts before the spawn, so the time includes the program's start-up.
        const auto start = std::chrono::steady_clock::now();
        const int devNull = open("/dev/null", O_WRONLY);
        const pid_t child = ChildProcess::start(arguments, devNull);
        close(devNull);
        int status = 0;
        rusage usage{};
        // wait4 gives the usage of this one child; getrusage with RUSAGE_CHILDREN would give the
        // largest peak of all children waited for so far.
        wait4(child, &status, 0, &usage);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            std::fprintf(stderr, "%s failed\n", arguments[0].c_str());
        return {seconds, usage.ru_maxrss};
    }

    // Takes a copy, so sorting leaves the caller's round order alone. An even count averages the
    // middle two: 1, 2, 4, 9 gives 3.
    static double median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }

    static Result pairs(const Command& ours, const Command& peer, int count, const char* oursName, const char* peerName,
                        const std::function<void()>& between = {})
    {
        std::vector<double> ourTimes, peerTimes, ratios;
        Result result;
        const auto timed = [&](const Command& command) {
            // Runs ahead of every command, outside its measured time.
            if (between)
                between();
            return run(command);
        };
        for (int pair = 0; pair < count; ++pair) {
            Measure a, b;
            // Even rounds start with ours, odd ones with the peer, so an even count gives each the
            // first place equally often.
            if (pair % 2 == 0) {
                a = timed(ours);
                b = timed(peer);
            } else {
                b = timed(peer);
                a = timed(ours);
            }
            ourTimes.push_back(a.seconds);
            peerTimes.push_back(b.seconds);
            ratios.push_back(a.seconds / b.seconds);
            result.oursPeakKilobytes = std::max(result.oursPeakKilobytes, a.peakKilobytes);
            std::printf("pair %d: %s %.2f s (peak %ld MB), %s %.2f s, ratio %.3f\n", pair + 1, oursName, a.seconds,
                        a.peakKilobytes / 1024, peerName, b.seconds, a.seconds / b.seconds);
        }
        result.oursMedian = median(ourTimes);
        result.peerMedian = median(peerTimes);
        // The median of each round's ratio, not the ratio of the medians: ours 2, 4, 9 against 1,
        // 4, 3 gives 2, where the medians alone would give 4 / 3.
        result.ratioMedian = median(ratios);
        return result;
    }
};
