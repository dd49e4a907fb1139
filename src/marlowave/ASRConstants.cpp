/*
 * Rounds a sample count up to whole encoder frames.
 */
#include "ASRConstants.h"

#include <cmath>

namespace marlowave {

int ASRConstants::encoderFrameCount(int samples)
{
    // The cast keeps the fraction for ceil: 1281 samples give 2.
    return static_cast<int>(std::ceil(static_cast<double>(samples) / samplesPerEncoderFrame));
}

}
