#include "PldaRhoFamily.h"

#include "DiarisationFamilies.h"
#include "VariableBatch.h"

#include "mlrt/TensorCopy.h"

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
    ggml_tensor* x = ggml_rms_norm(ctx, ggml_sub(ctx, workspace->embeddings, m_weights->get("mean1")), normEpsilon);
    x = ggml_sub(ctx, ggml_mul_mat(ctx, m_weights->get("lda"), x), m_weights->get("mean2"));
    x = ggml_rms_norm(ctx, x, normEpsilon);
    x = ggml_sub(ctx, x, m_weights->get("plda.mu"));
    workspace->rho = ggml_mul_mat(ctx, m_weights->get("plda.transform"), x);
    if (Status finished = workspace->graph->finish({workspace->rho}); !finished)
        return finished.error();
    return workspace;
}

Result<DictionaryFeatureProvider> PldaRhoFamily::predict(const FeatureProvider& inputs)
{
    Result<MultiArray> embeddings = TensorCopy::requireInput(inputs, m_description.inputs[0]);
    if (!embeddings)
        return embeddings.error();
    Result<int64_t> batch = VariableBatch::count(embeddings.value(), m_description.inputs[0]);
    if (!batch)
        return batch.error();
    auto lease = m_workspaces.pool(batch.value()).acquire();
    if (!lease)
        return lease.error();
    Workspace& workspace = **lease.value();
    TensorCopy::toTensor(embeddings.value(), workspace.embeddings);
    if (Status computed = workspace.graph->compute(); !computed)
        return computed.error();
    Result<MultiArray> rho = TensorCopy::fromTensor(workspace.rho, VariableBatch::resolved(m_description.outputs[0], batch.value()));
    if (!rho)
        return rho.error();
    return DictionaryFeatureProvider({{m_description.outputs[0].name, FeatureValue(rho.value())}});
}

}
