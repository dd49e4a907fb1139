#pragma once

#include <chrono>

// How long a test waits for an event before calling it a hang. Far beyond what a machine three times slower
// and fully loaded takes, so only a hang reaches it: tests wait for the event itself, never race a clock.
inline constexpr int hangCeilingMs = 600000;
inline constexpr std::chrono::milliseconds hangCeiling{hangCeilingMs};
