#pragma once

#include "PythonReference.h"

#include "mlrt/ComputeGraph.h"
#include "mlrt/Weights.h"
#include "mlrt/kokoro/KokoroHyperParameters.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

// The small random Kokoro network kokoro_reference.py writes with Debian's torch, in the published
// checkpoint layout, with its reference arrays; converted once per test program and read back the way
// a loaded model reads it.
class KokoroReferenceModel {
public:
    static const KokoroReferenceModel& shared();

    // Empty when the network was written and converted, else what went wrong.
    const std::string& problem() const { return m_problem; }
    std::string path(const std::string& name) const { return m_python.path(name); }
    const mlrt::KokoroHyperParameters& parameters() const { return m_parameters; }
    const std::shared_ptr<mlrt::Weights>& weights() const { return m_weights; }

    // A reference array's values in its stored order.
    std::vector<float> floats(const std::string& npy) const;
    std::vector<int32_t> integers(const std::string& npy) const;
    // The halves of the voice row the reference used: the decoder's first, the predictor's second.
    std::vector<float> acousticStyle() const;
    std::vector<float> prosodyStyle() const;

private:
    KokoroReferenceModel();

    PythonReference m_python;
    std::string m_problem;
    mlrt::KokoroHyperParameters m_parameters;
    std::shared_ptr<mlrt::Weights> m_weights;
};

// A graph over the reference weights: inputs are given with their values, written once it is placed.
class ReferenceGraph {
public:
    ReferenceGraph() : m_graph(2) {}

    ggml_context* context() const { return m_graph.context(); }
    ggml_tensor* floats(const std::vector<float>& values, std::initializer_list<int64_t> ne);
    ggml_tensor* integers(const std::vector<int32_t>& values, std::initializer_list<int64_t> ne);
    // Places and computes the graph; each output's values, or an error message.
    mlrt::Result<std::vector<std::vector<float>>> run(const std::vector<ggml_tensor*>& outputs);

private:
    mlrt::ComputeGraph m_graph;
    std::vector<std::pair<ggml_tensor*, std::vector<char>>> m_inputs;
};

// A [channels][time] array in channels-innermost order, the graphs' layout.
std::vector<float> channelsInnermost(const std::vector<float>& channelMajor, size_t channels);
// Within tolerance times max(1, |expected|) at every position, reporting the first few misses.
void expectClose(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance);
