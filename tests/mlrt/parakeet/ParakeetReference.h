#pragma once

#include <memory>
#include <string>
#include <vector>

// whisper.cpp's own Parakeet code, with the intermediate results its API keeps inside: the mel, the
// encoder frames, one prediction-network step and one joint evaluation. Built from the pinned source
// as it is.
class ParakeetReference {
public:
    struct Token {
        int id = 0;
        int frame = 0;
        int durationIndex = 0;
        float probability = 0;
    };
    struct PredictionStep {
        std::vector<float> projection;
        std::vector<float> hidden;  // [layers][units]
        std::vector<float> cell;
    };

    // Microseconds whisper.cpp itself counted during the last transcription.
    struct Timings {
        double mel = 0;
        double encoder = 0;
        double decoder = 0;         // prediction-network steps, building and allocating their graphs included
        double decoderCompute = 0;  // of which computing
        double joint = 0;
        int decoderSteps = 0;
        int jointSteps = 0;
    };

    static std::unique_ptr<ParakeetReference> open(const std::string& path, int threads);
    ~ParakeetReference();
    ParakeetReference(const ParakeetReference&) = delete;
    ParakeetReference& operator=(const ParakeetReference&) = delete;

    // Log-mel frames of the samples, frame-major: frames x mels values.
    std::vector<float> mel(const std::vector<float>& samples, int& frames);
    // Runs the encoder on the mel last computed; frame-major: frames x state values.
    std::vector<float> encode(int& frames);
    PredictionStep predict(int token, const std::vector<float>& hidden, const std::vector<float>& cell);
    // The log-probabilities over tokens, blank and durations for an encoded frame and a projection.
    std::vector<float> joint(int frame, const std::vector<float>& projection);
    std::vector<Token> transcribe(const std::vector<float>& samples);
    Timings timings() const;

private:
    struct Context;
    explicit ParakeetReference(std::unique_ptr<Context> context);

    std::unique_ptr<Context> m_context;
};
