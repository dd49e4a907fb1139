#pragma once

#include "ASRConfig.h"
#include "AppLogger.h"
#include "Result.h"
#include "TdtDecoderState.h"
#include "TdtHypothesis.h"

#include <mlrt/Model.h>
#include <mlrt/MultiArray.h>

#include <cstdint>

namespace marlowave {

// The greedy token-and-duration search over one window's encoder output. It continues from the carried
// decoder state and leaves in it what the next window needs.
class TdtDecoderV3 {
public:
    explicit TdtDecoderV3(ASRConfig config);

    struct Input {
        mlrt::MultiArray encoderOutput;
        std::int64_t encoderSequenceLength = 0;
        std::int64_t actualAudioFrames = 0;
        int contextFrameAdjustment = 0;
        bool isLastChunk = false;
        std::int64_t globalFrameOffset = 0;
    };

    Result<TdtHypothesis> decode(const Input& input, const mlrt::Model& decoderModel, const mlrt::Model& jointModel,
                                 TdtDecoderState& decoderState) const;

    // After these tokens the cached projection is dropped, so the next call reruns the decoder on them.
    static bool clearsCachedProjection(std::int64_t token) { return token == 7883 || token == 7948 || token == 7952; }

    // The widths the joint network takes, from its description; 1024 and 640 when it names none.
    static std::int64_t encoderHiddenSize(const mlrt::Model& jointModel);
    static std::int64_t decoderHiddenSize(const mlrt::Model& jointModel);

private:
    AppLogger m_logger;
    ASRConfig m_config;
};

}
