/*
 * Packs the VAD's weights into the matrices its steps multiply by. Each product is filled through
 * a callback that maps input k and output n to a place in the file's tensor, widening halves on
 * the way. The LSTM's biases stay pointers into the weights, while the final layer's single bias
 * is copied out.
 */
#include "SileroVadLayers.h"

#include "mlrt/Float16.h"

#include <tuple>

namespace mlrt {

namespace {

const float* floats(const Weights& weights, const std::string& name)
{
    return static_cast<const float*>(weights.get(name)->data);
}

const uint16_t* halves(const Weights& weights, const std::string& name)
{
    return static_cast<const uint16_t*>(weights.get(name)->data);
}

}

std::string SileroVadLayers::encoderName(size_t layer, const char* part)
{
    return "_model.encoder." + std::to_string(layer) + ".reparam_conv." + part;
}

SileroVadLayers SileroVadLayers::pack(const Weights& weights)
{
    SileroVadLayers layers;
    for (size_t i = 0; i < convolutions.size(); ++i) {
        // The kernel [outputs][inputs][taps] is already in the columns' order.
        const int64_t depth = taps * convolutions[i].inputs;
        // For the first layer depth is 3 × 129 = 387, so tap t of input channel c for output n
        // lies at n × 387 + 3c + t.
        const uint16_t* kernel = halves(weights, encoderName(i, "weight"));
        layers.encoder[i] =
            LaneOrderProduct::make(depth, convolutions[i].outputs, [&](int64_t k, int64_t n) { return halfToFloat(kernel[n * depth + k]); });
    }
    // Both LSTM matrices hold 4 × hidden rows of hidden floats, one block of rows per gate. They
    // are full floats, unlike the kernels, so nothing is widened.
    for (auto [product, bias, name] : {std::tuple{&layers.input, &layers.inputBias, "ih"}, std::tuple{&layers.recurrent, &layers.recurrentBias, "hh"}}) {
        const float* matrix = floats(weights, std::string("_model.decoder.rnn.weight_") + name);
        *product = LaneOrderProduct::make(hidden, 4 * hidden, [&](int64_t k, int64_t n) { return matrix[n * hidden + k]; });
        *bias = floats(weights, std::string("_model.decoder.rnn.bias_") + name);
    }
    const uint16_t* decoder = halves(weights, "_model.decoder.decoder.2.weight");
    layers.decoder = LaneOrderProduct::make(hidden, 1, [&](int64_t k, int64_t) { return halfToFloat(decoder[k]); });
    layers.decoderBias = floats(weights, "_model.decoder.decoder.2.bias")[0];
    return layers;
}

}
