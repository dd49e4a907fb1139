#pragma once

#include <marlowave/AsrModels.h>

#include <mlrt/Model.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Four stand-in Parakeet models whose joint decisions come from a script, so the search logic around
// them can be driven step by step. The encoder writes each frame's index into the frame's first value
// and the decoder writes its label into the projection's first value, which is how the script knows
// where the search is.
struct ScriptedParakeet {
    struct Decision {
        std::int64_t token = 0;
        float probability = 1.0f;
        int bin = 1;
    };
    using Script = std::function<Decision(std::int64_t frame, std::int64_t label)>;

    struct Log {
        std::vector<std::int64_t> decoderLabels;
        std::vector<std::int64_t> jointFrames;
        std::vector<std::int64_t> audioLengths;
        std::vector<std::int64_t> signalSizes;
        std::vector<float> firstSamples;
    };

    static constexpr std::int64_t encoderHidden = 1024;
    static constexpr std::int64_t decoderHidden = 640;

    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<Script> script = std::make_shared<Script>();

    mlrt::Model preprocessor() const;
    // Frames = samples / 1280 rounded up, or `frames` when given.
    mlrt::Model encoder(std::int64_t frames = -1) const;
    mlrt::Model decoder() const;
    // The joint, or one that describes and returns only the given outputs with the given element counts.
    mlrt::Model joint(std::vector<std::pair<std::string, std::int64_t>> outputs = {}) const;
    marlowave::AsrModels models(marlowave::AsrModelVersion version = marlowave::AsrModelVersion::v3) const;

    // An encoder output whose frame t starts with t.
    static mlrt::MultiArray encoderOutput(std::int64_t frames);
};
