#include "SileroVadLayers.h"

#include "mlrt/Float16.h"

namespace mlrt {

namespace {

// ggml's dot products keep four vectors of partial sums.
constexpr int dotAccumulators = 4;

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
    // The kernel [outputs][inputs][taps] is already in the columns' order.
    const int64_t depth = taps * convolutions[0].inputs;
    const uint16_t* kernel = halves(weights, encoderName(0, "weight"));
    layers.firstConvolution = LaneOrderProduct::make(depth, convolutions[0].outputs, dotAccumulators,
                                                     [&](int64_t k, int64_t n) { return halfToFloat(kernel[n * depth + k]); });
    const float* recurrent = floats(weights, "_model.decoder.rnn.weight_hh");
    layers.recurrent = LaneOrderProduct::make(hidden, 4 * hidden, dotAccumulators, [&](int64_t k, int64_t n) { return recurrent[n * hidden + k]; });
    const float* bias = floats(weights, "_model.decoder.rnn.bias_hh");
    layers.recurrentBias.assign(bias, bias + 4 * hidden);
    const uint16_t* decoder = halves(weights, "_model.decoder.decoder.2.weight");
    layers.decoder = LaneOrderProduct::make(hidden, 1, dotAccumulators, [&](int64_t k, int64_t) { return halfToFloat(decoder[k]); });
    layers.decoderBias = floats(weights, "_model.decoder.decoder.2.bias")[0];
    return layers;
}

}
