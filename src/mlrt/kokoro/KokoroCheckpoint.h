#pragma once

#include "mlrt/Result.h"

#include <map>
#include <string>
#include <vector>

namespace mlrt {

// The parameters of a Kokoro checkpoint as f32 values: the parts ("bert", "predictor", ...) are dicts
// of state dicts saved from data-parallel modules. Names become "<part>.<name>" without "module.", and
// each weight-normed pair (weight_g, weight_v) becomes the plain weight it stands for.
class KokoroCheckpoint {
public:
    struct Tensor {
        std::vector<int64_t> shape;  // PyTorch's order, outermost first
        std::vector<float> values;
    };

    static Result<KokoroCheckpoint> read(const std::string& path, const std::vector<std::string>& parts);

    const std::map<std::string, Tensor>& tensors() const { return m_tensors; }
    // The named tensor when it has exactly that shape, else an error naming what was found.
    Result<const Tensor*> take(const std::string& name, const std::vector<int64_t>& shape) const;

private:
    std::map<std::string, Tensor> m_tensors;
    std::string m_source;
};

}
