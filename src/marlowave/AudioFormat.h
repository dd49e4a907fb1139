#pragma once

namespace marlowave {

// The layout of float samples: rate, channel count and whether channels are interleaved.
struct AudioFormat {
    double sampleRate = 16000.0;
    int channelCount = 1;
    bool interleaved = false;

    bool operator==(const AudioFormat&) const = default;
};

}
