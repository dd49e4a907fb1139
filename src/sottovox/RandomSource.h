#pragma once

#include <memory>

namespace sottovox {

// Uniform draws in [0, 1) for temperature sampling; tests put a scripted source in its place.
class RandomSource {
public:
    virtual ~RandomSource() = default;
    virtual float nextUnit() = 0;

    // Seeded from the system's random device.
    static std::shared_ptr<RandomSource> system();
};

} // namespace sottovox
