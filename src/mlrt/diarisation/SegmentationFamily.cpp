/*
 * Runs a segmentation network over batches of audio windows, from samples to log-probabilities for
 * each frame. The constructor repacks the weights into m_layers once, and build then lays out a
 * graph for one batch size from those packed layers. Within a graph each window goes through
 * sincNet alone; the joined features then pass through the recurrent, linear and classifier layers
 * as one batch. predict leaves it to predictBatch to work with m_workspaces, telling it which
 * workspace members are the input and the output.
 */
#include "SegmentationFamily.h"

#include "BatchPrediction.h"
#include "DiarisationFamilies.h"
#include "DiarisationLayers.h"
#include "LstmRecurrence.h"

namespace mlrt {

namespace {

constexpr float leakySlope = 0.01f;

}

SegmentationFamily::SegmentationFamily(ModelDescription description, std::shared_ptr<Weights> weights, int threads)
    : m_description(std::move(description)), m_weights(std::move(weights)), m_threads(threads),
      m_workspaces([this](int64_t batch) { return build(batch); })
{
    // The callback in m_workspaces exists by now, but build reads m_layers, so packing has to
    // finish before the first build.
    packLayers();
}

void SegmentationFamily::packLayers()
{
    using namespace DiarisationFamilies;
    const float* filters = values("sinc.filters");
    m_layers.sinc = DenseLayer::make(sincWidth, sincFilters, [&](int64_t k, int64_t n) { return filters[n * sincWidth + k]; }, nullptr);
    // Channels-last input: step t's row of a convolution is its taps one after another, every channel of each.
    for (int stage = 1; stage < 3; ++stage) {
        // The kernel is stored with its taps innermost, whereas the input has its channels
        // innermost, so k splits into tap k / in and channel k % in. For k = in + 2 that is tap 1
        // of channel 2, read from kernel[(n * in + 2) * convWidth + 1].
        const std::string conv = "conv." + std::to_string(stage);
        const int64_t in = stage == 1 ? sincFilters : convChannels;
        const float* kernel = values(conv + ".weight");
        m_layers.convolutions[size_t(stage - 1)] = DenseLayer::make(
            convWidth * in, convChannels,
            [&](int64_t k, int64_t n) { return kernel[(n * in + k % in) * convWidth + k / in]; }, values(conv + ".bias"));
    }
    const int64_t gates = 4 * lstmHidden;
    const int64_t panel = LstmRecurrence::panelGates(gates);
    m_layers.recurrentPanel = panel;
    for (int64_t layer = 0; layer < lstmLayers; ++layer) {
        const std::string prefix = "lstm." + std::to_string(layer) + ".";
        const int64_t in = layer == 0 ? convChannels : 2 * lstmHidden;
        const float* input[2] = {values(prefix + "forward.input"), values(prefix + "backward.input")};
        // Both directions share one input projection: outputs 0 to gates - 1 are forward and the
        // next gates are backward, so the biases are joined in that order and n / gates picks the
        // direction's matrix.
        std::vector<float> bias(values(prefix + "forward.bias"), values(prefix + "forward.bias") + gates);
        bias.insert(bias.end(), values(prefix + "backward.bias"), values(prefix + "backward.bias") + gates);
        m_layers.lstmInputs.push_back(DenseLayer::make(
            in, 2 * gates, [&](int64_t k, int64_t n) { return input[n / gates][n % gates * in + k]; }, bias.data()));
        std::array<std::vector<float>, 2> rows;
        for (int d = 0; d < 2; ++d) {
            const float* recurrent = values(prefix + (d == 0 ? "forward" : "backward") + ".recurrent");
            rows[size_t(d)].resize(size_t(gates * lstmHidden));
            // Groups the gates into panels, with the panel's gates adjacent for each hidden input
            // k. With panel = 8, gate 10 and k = 3 land at 1 * lstmHidden * 8 + 3 * 8 + 2. The
            // buffer fits only if gates is a multiple of panel.
            for (int64_t g = 0; g < gates; ++g)
                for (int64_t k = 0; k < lstmHidden; ++k)
                    rows[size_t(d)][size_t(g / panel * lstmHidden * panel + k * panel + g % panel)] = recurrent[g * lstmHidden + k];
        }
        m_layers.recurrentRows.push_back(std::move(rows));
    }
    for (int64_t i = 0; i < linearLayers; ++i) {
        const std::string prefix = "linear." + std::to_string(i);
        // The first linear layer reads the forward and backward outputs of the last LSTM layer
        // side by side, hence twice lstmHidden.
        const int64_t in = i == 0 ? 2 * lstmHidden : linearSize;
        const float* w = values(prefix + ".weight");
        m_layers.linear.push_back(DenseLayer::make(
            in, linearSize, [&](int64_t k, int64_t n) { return w[n * in + k]; }, values(prefix + ".bias"), leakySlope));
    }
    const float* classifier = values("classifier.weight");
    // No leaky slope is passed here, unlike for the linear layers, as build feeds these scores to
    // logSoftmax.
    m_layers.classifier = DenseLayer::make(
        linearSize, powersetClasses, [&](int64_t k, int64_t n) { return classifier[n * linearSize + k]; }, values("classifier.bias"));
}

// One window [samples, 1, 1] to its features [channels, frames], channels-last as the convolutions and
// the LSTM read them.
ggml_tensor* SegmentationFamily::sincNet(Workspace& workspace, ggml_tensor* audio) const
{
    ggml_context* ctx = workspace.graph->context();
    using namespace DiarisationFamilies;
    ggml_tensor* x = DiarisationLayers::instanceNorm(ctx, audio, weight("wav_norm.weight"), weight("wav_norm.bias"));
    // Rows of sincStride samples: step t's window starts at row t.
    const int64_t steps = (windowSamples - sincWidth) / sincStride + 1;
    x = DiarisationLayers::dense(ctx, ggml_reshape_2d(ctx, x, sincStride, windowSamples / sincStride), workspace.node(m_layers.sinc),
                                 steps);
    for (int stage = 0; stage < 3; ++stage) {
        // Stage 0 has had its convolution above. The later ones are unpadded, so each loses
        // convWidth - 1 steps: 5325 steps become 5321 with a width of 5.
        if (stage > 0)
            x = DiarisationLayers::dense(ctx, x, workspace.node(m_layers.convolutions[size_t(stage - 1)]), x->ne[1] - convWidth + 1);
        x = DiarisationLayers::poolSteps(ctx, x, 3, stage == 0);
        const std::string norm = "norm." + std::to_string(stage);
        x = DiarisationLayers::normaliseSteps(ctx, x, weight(norm + ".weight"), weight(norm + ".bias"), leakySlope);
    }
    return x;
}

Result<std::unique_ptr<SegmentationFamily::Workspace>> SegmentationFamily::build(int64_t batch)
{
    // Nodes are appended to a deque, which leaves earlier elements in place, so references given
    // to earlier operations stay valid as the graph grows.
    auto workspace = std::make_unique<Workspace>();
    workspace->graph = std::make_unique<ComputeGraph>(m_threads);
    ggml_context* ctx = workspace->graph->context();
    workspace->audio = workspace->graph->input(GGML_TYPE_F32, {DiarisationFamilies::windowSamples, 1, batch}, "audio");
    // Window by window, so the convolutions' rows stay within one window; features [channels, frames]
    // joined along the batch.
    ggml_tensor* features = nullptr;
    for (int64_t item = 0; item < batch; ++item) {
        ggml_tensor* window = ggml_view_3d(ctx, workspace->audio, DiarisationFamilies::windowSamples, 1, 1,
                                           workspace->audio->nb[1], workspace->audio->nb[2], size_t(item) * workspace->audio->nb[2]);
        ggml_tensor* x = sincNet(*workspace, window);
        // Joining on dimension 2 keeps the windows in batch order. The batch must be at least 1,
        // or features would still be null when the LSTM layers read it.
        features = features ? ggml_concat(ctx, features, x, 2) : x;
    }
    ggml_tensor* x = features;
    for (int64_t layer = 0; layer < DiarisationFamilies::lstmLayers; ++layer) {
        ggml_tensor* recurrent[2];
        for (int d = 0; d < 2; ++d) {
            const std::string name = "lstm." + std::to_string(layer) + (d == 0 ? ".forward" : ".backward") + ".rows";
            // The shape gives the right element count, but the values lie in the panel order made
            // by packLayers, which is why bidirectionalLstm is also given recurrentPanel.
            recurrent[d] = workspace->graph->input(GGML_TYPE_F32, {4 * DiarisationFamilies::lstmHidden, DiarisationFamilies::lstmHidden},
                                                   name.c_str());
            ComputeGraph::bind(recurrent[d], m_layers.recurrentRows[size_t(layer)][size_t(d)].data());
        }
        x = DiarisationLayers::bidirectionalLstm(ctx, x, workspace->node(m_layers.lstmInputs[size_t(layer)]), recurrent,
                                                 m_layers.recurrentPanel);
    }
    for (const DenseLayer& linear : m_layers.linear)
        x = DiarisationLayers::dense(ctx, x, workspace->node(linear), x->ne[1], x->ne[2]);
    x = DiarisationLayers::dense(ctx, x, workspace->node(m_layers.classifier), x->ne[1], x->ne[2]);
    workspace->segments = DiarisationLayers::logSoftmax(ctx, x);
    // On failure the half-built workspace is destroyed on return and the caller gets only the
    // error.
    if (Status finished = workspace->graph->finish({workspace->segments}); !finished)
        return finished.error();
    return workspace;
}

Result<DictionaryFeatureProvider> SegmentationFamily::predict(const FeatureProvider& inputs)
{
    return predictBatch(m_workspaces, m_description, inputs, &Workspace::audio, &Workspace::segments);
}

}
