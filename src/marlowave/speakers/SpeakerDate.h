#pragma once

#include <chrono>

namespace marlowave {

// The wall-clock time of speaker records and history entries.
using SpeakerDate = std::chrono::system_clock::time_point;

}
