#pragma once

#include "LogMelFrames.h"

#include "mlrt/ModelFamily.h"

#include <memory>

namespace mlrt {

// "audio_signal" [1, N] of any N and "audio_length" [1] to "mel" [1, n_mels, N / 160 + 1] and
// "mel_length" [1]: pre-emphasis, centred frames every 160 samples, log-mel energies, then each mel
// row normalised over the frames that hold audio. Samples from the length on count as zero and the
// frames past "mel_length" are zero, so a padded input gives the same valid frames as an exact one.
class ParakeetPreprocessorFamily : public ModelFamily {
public:
    static constexpr int64_t hop = 160;

    ParakeetPreprocessorFamily(ModelDescription description, std::shared_ptr<const LogMelFrames> frames, int threads);

    Result<DictionaryFeatureProvider> predict(const FeatureProvider& inputs) override;

private:
    void computeFrames(const std::vector<float>& padded, const MultiArray& mel, int64_t frames) const;
    void normalise(const MultiArray& mel, int64_t frames, int64_t statisticsFrames) const;

    ModelDescription m_description;
    std::shared_ptr<const LogMelFrames> m_frames;
    int m_threads;
};

}
