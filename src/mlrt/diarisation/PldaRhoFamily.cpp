/*
 * Projects speaker embeddings to rho vectors with a fixed ggml graph, built per batch size. build
 * lays out the graph and records its input and output tensors; predict hands the workspaces and
 * those two members to predictBatch.
 */
#include "PldaRhoFamily.h"

#include "BatchPrediction.h"
#include "DiarisationFamilies.h"

namespace mlrt {

namespace {

// x / |x| * sqrt(length), which is what RMS normalisation computes.
constexpr float normEpsilon = 1e-12f;

}

PldaRhoFamily::PldaRhoFamily(ModelDescription description, std::shared_ptr<Weights> weights, int threads)
    : m_description(std::move(description)), m_weights(std::move(weights)), m_threads(threads),
      m_workspaces([this](int64_t batch) { return build(batch); })
{
}

Result<std::unique_ptr<PldaRhoFamily::Workspace>> PldaRhoFamily::build(int64_t batch)
{
    auto workspace = std::make_unique<Workspace>();
    workspace->graph = std::make_unique<ComputeGraph>(m_threads);
    ggml_context* ctx = workspace->graph->context();
    workspace->embeddings = workspace->graph->input(GGML_TYPE_F32, {DiarisationFamilies::embeddingSize, batch}, "embeddings");
    // Normalises each embedding separately: [3, 4] becomes about [0.85, 1.13], of length sqrt(2).
    ggml_tensor* x = ggml_rms_norm(ctx, ggml_sub(ctx, workspace->embeddings, m_weights->get("mean1")), normEpsilon);
    x = ggml_sub(ctx, ggml_mul_mat(ctx, m_weights->get("lda"), x), m_weights->get("mean2"));
    // The projection and second centring change the length, so it is normalised again before the
    // PLDA mean is subtracted.
    x = ggml_rms_norm(ctx, x, normEpsilon);
    x = ggml_sub(ctx, x, m_weights->get("plda.mu"));
    workspace->rho = ggml_mul_mat(ctx, m_weights->get("plda.transform"), x);
    if (Status finished = workspace->graph->finish({workspace->rho}); !finished)
        return finished.error();
    return workspace;
}

Result<DictionaryFeatureProvider> PldaRhoFamily::predict(const FeatureProvider& inputs)
{
    return predictBatch(m_workspaces, m_description, inputs, &Workspace::embeddings, &Workspace::rho);
}

}
