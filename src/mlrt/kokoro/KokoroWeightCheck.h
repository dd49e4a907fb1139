#pragma once

#include "KokoroGeneratorParameters.h"
#include "KokoroHyperParameters.h"

#include "mlrt/Result.h"
#include "mlrt/Weights.h"

#include <optional>
#include <string>
#include <vector>

namespace mlrt {

// Every tensor the Kokoro graphs read, checked against the sizes they are built with when a model
// loads: a graph over a missing or misshaped weight would abort the process at its first prediction,
// so the file is refused instead, naming the tensor.
class KokoroWeightCheck {
public:
    KokoroWeightCheck(const Weights& weights, const KokoroHyperParameters& parameters, const KokoroGeneratorParameters& generator);

    // The first tensor that is missing or of another shape, as an invalid-model error.
    Status run();

private:
    void textSide();
    void prosody();
    void decoder();
    void generator();

    // Shapes are in the checkpoint's order; -1 stands for any size. Each check does nothing once one
    // has failed, so the first failure is the one reported.
    void expect(const std::string& name, const std::vector<int64_t>& shape);
    // A convolution's output channels, 0 (and the failure recorded) when it is missing.
    int64_t convolutionOutputs(const std::string& name);
    void fail(const std::string& message);
    bool exists(const std::string& name) const { return m_weights.get(name) != nullptr; }

    void linear(const std::string& name, int64_t in, int64_t out);
    void norm(const std::string& weight, const std::string& bias, int64_t channels);
    void lstm(const std::string& name, int64_t in, int64_t state);
    // width -1: any odd width, which keeps the length when padded by half of it.
    void conv(const std::string& name, int64_t in, int64_t out, int64_t width);
    void adaIn(const std::string& name, int64_t channels);
    // A style-conditioned residual block of the prosody or the decoder; its output channels.
    int64_t residualBlock(const std::string& name, int64_t in, int& upsamples);
    // "<prefix><i>" blocks from in channels, while any of a block's tensors exists; the channels out.
    int64_t residualBlocks(const std::string& prefix, int64_t in, int64_t joinedExtra);
    void generatorBlock(const std::string& name, int64_t channels, int64_t kernel);

    const Weights& m_weights;
    KokoroHyperParameters m_parameters;
    KokoroGeneratorParameters m_generator;
    std::optional<Error> m_error;
};

}
