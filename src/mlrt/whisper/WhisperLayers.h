#pragma once

#include "mlrt/Weights.h"

#include <ggml.h>

#include <string>

namespace mlrt {

// Graph pieces both Whisper stacks share, written as whisper.cpp writes them so results agree.
class WhisperLayers {
public:
    WhisperLayers(ggml_context* context, const Weights& weights) : m_ctx(context), m_weights(weights) {}

    ggml_tensor* weight(const std::string& name) const { return m_weights.get(name); }
    // Layer norm with the named scale and shift.
    ggml_tensor* norm(ggml_tensor* x, const std::string& prefix) const;
    // x times the named weight, plus its bias when it has one.
    ggml_tensor* linear(ggml_tensor* x, const std::string& prefix, bool bias = true) const;
    // The block's feed-forward part with its residual. With halfHidden, the hidden layer goes to the second
    // product already in half precision when its weight is half: the product converts it so anyway, and
    // converting it in the graph spares the backend a work buffer the size of the hidden layer.
    ggml_tensor* feedForward(ggml_tensor* x, const std::string& block, bool halfHidden = false) const;

private:
    ggml_context* m_ctx;
    const Weights& m_weights;
};

}
