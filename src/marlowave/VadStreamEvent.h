#pragma once

#include <cstdint>
#include <optional>

namespace marlowave {

// The start or the end of speech in a stream.
struct VadStreamEvent {
    enum class Kind { speechStart, speechEnd };

    Kind kind = Kind::speechStart;
    std::int64_t sampleIndex = 0;
    std::optional<double> time;  // seconds, when asked for

    bool isStart() const { return kind == Kind::speechStart; }
    bool operator==(const VadStreamEvent&) const = default;
};

}
