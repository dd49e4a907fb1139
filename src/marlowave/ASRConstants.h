#pragma once

namespace marlowave {

// Fixed dimensions of the Parakeet recognition models.
struct ASRConstants {
    static constexpr int encoderHiddenSize = 1024;
    static constexpr int decoderHiddenSize = 640;
    // 80 ms at 16 kHz; chunk strides never go below it.
    static constexpr int samplesPerEncoderFrame = 1280;

    // Encoder frames that cover `samples` samples: the ceiling of samples / 1280.
    static int encoderFrameCount(int samples);
};

}
