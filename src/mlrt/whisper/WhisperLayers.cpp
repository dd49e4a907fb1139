/*
 * Adds the shared norm, linear and feed-forward steps to a ggml graph. Nothing is computed here:
 * each call creates tensor nodes in the context and returns the last one. Weight names are joined
 * from the caller's prefix, so they must match those WhisperFamilies lists.
 */
#include "WhisperLayers.h"

namespace mlrt {

namespace {

constexpr float normEpsilon = 1e-5f;

}

ggml_tensor* WhisperLayers::norm(ggml_tensor* x, const std::string& prefix) const
{
    ggml_tensor* normed = ggml_norm(m_ctx, x, normEpsilon);
    return ggml_add(m_ctx, ggml_mul(m_ctx, normed, weight(prefix + ".weight")), weight(prefix + ".bias"));
}

ggml_tensor* WhisperLayers::linear(ggml_tensor* x, const std::string& prefix, bool bias) const
{
    ggml_tensor* product = ggml_mul_mat(m_ctx, weight(prefix + ".weight"), x);
    return bias ? ggml_add(m_ctx, product, weight(prefix + ".bias")) : product;
}

ggml_tensor* WhisperLayers::feedForward(ggml_tensor* x, const std::string& block, bool halfHidden) const
{
    ggml_tensor* cur = norm(x, block + ".mlp_ln");
    cur = ggml_gelu(m_ctx, linear(cur, block + ".mlp.0"));
    if (halfHidden && weight(block + ".mlp.2.weight")->type == GGML_TYPE_F16)
        cur = ggml_cast(m_ctx, cur, GGML_TYPE_F16);
    cur = linear(cur, block + ".mlp.2");
    // The residual adds the input as it was before the norm.
    return ggml_add(m_ctx, cur, x);
}

}
