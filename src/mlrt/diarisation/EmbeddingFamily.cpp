/*
 * Computes speaker embeddings with two graphs per workspace: a trunk that turns one row of
 * features into a map of channels over time, and a head that pools this map under a speaker's
 * weights and applies the last linear layer. The head reads the trunk's output in place, so
 * runTrunk has to succeed before embed. For each input row, predict either answers from the bias
 * alone, reuses the trunk output already held, or runs both graphs. Packed kernels are shared by
 * the workspaces, while graphs and cached input belong to one workspace, leased for the whole
 * prediction.
 */
#include "EmbeddingFamily.h"

#include "DiarisationFamilies.h"
#include "DiarisationLayers.h"

#include "mlrt/TensorCopy.h"

#include <ggml-backend.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace mlrt {

namespace {

using namespace DiarisationFamilies;

// Input channels from which the Winograd tiles beat the direct kernel: with fewer (the first convolution's
// one), their transforms cost more than the products they save.
constexpr int64_t winogradChannels = 32;

// Asks for huge pages under the memory that holds tensor: each channel of a feature map keeps its rows in
// small pages of their own, so with those the tiles' loads and stores miss the TLB at nearly every
// channel. Advice only: where the system gives no huge pages, the memory works as before.
void adviseHugePages(const ggml_tensor* tensor)
{
    // Only whole 2 MiB pages inside the buffer are advised, so the start is rounded up and the end
    // down. A 6 MiB buffer starting at 3 MiB gives the range from 4 to 8 MiB; one that covers no
    // whole page gives an empty range and no call.
    constexpr uintptr_t huge = uintptr_t(2) << 20;
    const auto base = reinterpret_cast<uintptr_t>(ggml_backend_buffer_get_base(tensor->buffer));
    const uintptr_t end = (base + ggml_backend_buffer_get_size(tensor->buffer)) & ~(huge - 1);
    const uintptr_t first = (base + huge - 1) & ~(huge - 1);
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}

// The family is read from m_description because the parameter has already been moved from, which
// relies on m_description being declared before m_fromWaveform. The packed kernels are filled in
// the body, so a graph built before it ends would miss them and take the direct convolutions.
EmbeddingFamily::EmbeddingFamily(ModelDescription description, std::shared_ptr<Weights> weights, int threads)
    : m_description(std::move(description)), m_weights(std::move(weights)), m_threads(threads),
      m_fromWaveform(m_description.family == embeddingFromWaveform), m_pool([this] { return build(); })
{
    for (const ResidualBlock& block : residualBlocks())
        for (const bool first : {true, false}) {
            // The first convolution of a block carries its change of channels and its stride; the
            // second maps block.out to block.out at stride 1, so a block with stride 2 can still
            // have its second kernel packed.
            const int64_t in = first ? block.in : block.out;
            const std::string name = block.name + (first ? ".conv1" : ".conv2") + ".weight";
            if (in >= winogradChannels && (!first || block.stride == 1))
                m_winograd.emplace(name, WinogradKernel::make(static_cast<const float*>(weight(name)->data), in, block.out));
        }
}

ggml_tensor* EmbeddingFamily::convolution(Workspace& workspace, ggml_tensor* x, const std::string& name, int stride, ggml_tensor* residual,
                                          bool rectify) const
{
    ggml_context* ctx = workspace.trunk->context();
    const auto packed = m_winograd.find(name + ".weight");
    // The stride is not passed on, since only kernels used at stride 1 are in the map. The node is
    // kept in a deque because the graph refers to it while later convolutions append more, and a
    // deque's elements stay where they are when it grows at the end.
    if (packed != m_winograd.end())
        return DiarisationLayers::winogradConv2d(ctx, x, workspace.winogradNodes.emplace_back(packed->second), weight(name + ".bias"),
                                                 residual, rectify);
    return DiarisationLayers::conv2d(ctx, x, weight(name + ".weight"), weight(name + ".bias"), stride, residual, rectify);
}

ggml_tensor* EmbeddingFamily::residualBlock(Workspace& workspace, ggml_tensor* x, const std::string& name, int stride,
                                            bool shortcut) const
{
    ggml_context* ctx = workspace.trunk->context();
    // Without a shortcut the input itself is added, so it must already have the block's output
    // shape. A stride or a change of channels therefore needs the shortcut, which applies the same
    // stride as the first convolution.
    ggml_tensor* skip =
        shortcut ? DiarisationLayers::conv2d(ctx, x, weight(name + ".shortcut.weight"), weight(name + ".shortcut.bias"), stride)
                 : x;
    ggml_tensor* out = convolution(workspace, x, name + ".conv1", stride, nullptr, true);
    // The skip is added before the clamp at zero, so negative sums are cut but negative skip
    // contributions still count.
    return convolution(workspace, out, name + ".conv2", 1, skip, true);
}

Result<std::unique_ptr<EmbeddingFamily::Workspace>> EmbeddingFamily::build()
{
    auto workspace = std::make_unique<Workspace>();
    workspace->trunk = std::make_unique<ComputeGraph>(m_threads);
    ggml_context* ctx = workspace->trunk->context();
    workspace->features = workspace->trunk->input(GGML_TYPE_F32, {melBins, fbankFrames}, "features");
    // Time along the width and frequency along the height, one input channel.
    ggml_tensor* x = DiarisationLayers::transposed(ctx, workspace->features);
    x = ggml_reshape_4d(ctx, x, fbankFrames, melBins, 1, 1);
    x = convolution(*workspace, x, "conv1", 1, nullptr, true);
    for (const ResidualBlock& block : residualBlocks())
        x = residualBlock(*workspace, x, block.name, block.stride, block.shortcut);
    // The output's buffer and data pointer are read below, so the graph has to be finished first.
    if (Status finished = workspace->trunk->finish({x}); !finished)
        return finished.error();
    // Before the first computation touches it, so the pages come huge from the start.
    adviseHugePages(x);

    workspace->head = std::make_unique<ComputeGraph>(m_threads);
    ggml_context* headCtx = workspace->head->context();
    // [time, frequency, channels] read as rows channel-major, as the pooling's statistics are laid out.
    ggml_tensor* channels = workspace->head->input(GGML_TYPE_F32, {x->ne[0], x->ne[1] * x->ne[2], 1}, "trunk");
    // The head works directly on the trunk's output memory, with height and channels merged into
    // one dimension. This saves a copy and lets several speakers be pooled from one trunk run, but
    // the trunk graph must outlive the head's use of it.
    ComputeGraph::bind(channels, x->data);
    workspace->weights = workspace->head->input(GGML_TYPE_F32, {segmentationFrames}, "weights");
    ggml_tensor* statistics =
        DiarisationLayers::weightedStatistics(headCtx, channels, ggml_reshape_2d(headCtx, workspace->weights, segmentationFrames, 1));
    workspace->embedding = ggml_add(headCtx, ggml_mul_mat(headCtx, weight("seg_1.weight"), statistics), weight("seg_1.bias"));
    if (Status finished = workspace->head->finish({workspace->embedding}); !finished)
        return finished.error();
    return workspace;
}

Status EmbeddingFamily::runTrunk(Workspace& workspace, const float* row, int64_t length) const
{
    // Compares bytes, not values: a row that differs only in the sign of a zero costs another run
    // but never a wrong result.
    if (workspace.trunkInput.size() == size_t(length) &&
        std::memcmp(row, workspace.trunkInput.data(), size_t(length) * sizeof(float)) == 0)
        return {};
    // Forgotten before the features are overwritten, so that after a failed computation the next
    // call cannot match this row and pool a stale or partial output. It is recorded again only on
    // success.
    workspace.trunkInput.clear();
    auto* features = static_cast<float*>(workspace.features->data);
    if (m_fromWaveform) {
        m_fbank.logMel(row, 0, fbankFrames, features);
        KaldiFbank::removeMean(features, fbankFrames);
    } else {
        std::memcpy(features, row, size_t(length) * sizeof(float));
    }
    if (Status computed = workspace.trunk->compute(); !computed)
        return computed;
    workspace.trunkInput.assign(row, row + length);
    return {};
}

Status EmbeddingFamily::embed(Workspace& workspace, const float* weights, float* out) const
{
    std::memcpy(workspace.weights->data, weights, segmentationFrames * sizeof(float));
    if (Status computed = workspace.head->compute(); !computed)
        return computed;
    std::memcpy(out, workspace.embedding->data, embeddingSize * sizeof(float));
    return {};
}

Result<DictionaryFeatureProvider> EmbeddingFamily::predict(const FeatureProvider& inputs)
{
    Result<MultiArray> first = TensorCopy::requireInput(inputs, m_description.inputs[0]);
    if (!first)
        return first.error();
    Result<MultiArray> second = TensorCopy::requireInput(inputs, m_description.inputs[1]);
    if (!second)
        return second.error();
    const int64_t rows = m_description.inputs[0].shape[0];
    // For waveforms, 480000 values in 3 rows give 160000 per row.
    const int64_t rowLength = first.value().count() / rows;
    std::vector<float> input(size_t(first.value().count()));
    std::vector<float> weights(size_t(second.value().count()));
    TensorCopy::toBuffer(first.value(), input.data(), GGML_TYPE_F32);
    TensorCopy::toBuffer(second.value(), weights.data(), GGML_TYPE_F32);
    std::vector<float> embeddings(size_t(rows * embeddingSize));
    auto lease = m_pool.acquire();
    if (!lease)
        return lease.error();
    Workspace& workspace = **lease.value();
    for (int64_t row = 0; row < rows; ++row) {
        const float* rowWeights = weights.data() + row * segmentationFrames;
        float* out = embeddings.data() + row * embeddingSize;
        // Zero weights pool to zero statistics, so the last layer would return just its bias.
        // Skipping the row also leaves the cached trunk output for the next one.
        if (std::all_of(rowWeights, rowWeights + segmentationFrames, [](float w) { return w == 0.0f; })) {
            std::memcpy(out, weight("seg_1.bias")->data, embeddingSize * sizeof(float));
            continue;
        }
        if (Status ran = runTrunk(workspace, input.data() + row * rowLength, rowLength); !ran)
            return ran.error();
        if (Status done = embed(workspace, rowWeights, out); !done)
            return done.error();
    }
    Result<MultiArray> result = TensorCopy::fromBuffer(embeddings.data(), GGML_TYPE_F32, m_description.outputs[0]);
    if (!result)
        return result.error();
    return DictionaryFeatureProvider({{m_description.outputs[0].name, FeatureValue(result.value())}});
}

}
