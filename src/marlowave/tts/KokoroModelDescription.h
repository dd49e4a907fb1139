#pragma once

#include <mlrt/Model.h>

namespace marlowave {

// The two numbers read from a Kokoro model's description, with the fallbacks for models that do not say.
struct KokoroModelDescription {
    // Last dimension of "input_ids"; 124 when not described.
    static int inputTokenLength(const mlrt::Model& model);
    // Last dimension of "ref_s"; 256 when not described.
    static int referenceWidth(const mlrt::Model& model);
    static int lastDimension(const mlrt::Model& model, const std::string& input, int fallback);
};

}
