/*
 * Runs one step of a stacked LSTM as a ggml graph. build() makes a workspace, a finished graph
 * with its input and output tensors, which the pool lends to one predict() call at a time.
 * predict() checks the inputs, copies token and state into the leased workspace, computes, and
 * copies the results into new arrays. No LSTM state is carried over between calls: the caller
 * passes h_out and c_out back as the next h_in and c_in.
 */
#include "ParakeetDecoderFamily.h"

#include "mlrt/TensorCopy.h"

#include <cstring>

namespace mlrt {

namespace {

// The values index the description's inputs and outputs, so their order must match the lists that
// ParakeetFamilies::description() gives for the decoder.
enum Input { targets, targetLength, hiddenInput, cellInput };
enum Output { projectionOutput, hiddenOutput, cellOutput };

struct LstmState {
    ggml_tensor* hidden;
    ggml_tensor* cell;
};

// One LSTM layer with the gates packed i, f, o, g and both biases folded into one.
LstmState lstmLayer(ggml_context* ctx, const Weights& weights, int layer, ggml_tensor* x, ggml_tensor* hidden, ggml_tensor* cell)
{
    const std::string prefix = "decoder.prediction.dec_rnn.lstm.";
    const std::string index = std::to_string(layer);
    // The matrix has 4 * units rows, so one product yields the input's share of all four gates.
    ggml_tensor* fromInput = ggml_mul_mat(ctx, weights.get(prefix + "weight_ih_l" + index), x);
    ggml_tensor* fromHidden = ggml_add(ctx, ggml_mul_mat(ctx, weights.get(prefix + "weight_hh_l" + index), hidden),
                                       weights.get(prefix + "bias_h_l" + index));
    ggml_tensor* gates = ggml_add(ctx, fromInput, fromHidden);
    const int64_t units = hidden->ne[0];
    const size_t row = ggml_row_size(gates->type, units);
    // The first three gates take a sigmoid and the fourth, the candidate, a tanh, so the sigmoid
    // stops after 3 * units values. With 640 units, i starts at value 0, f at 640, o at 1280 and g
    // at 1920.
    ggml_tensor* ifo = ggml_sigmoid(ctx, ggml_view_1d(ctx, gates, 3 * units, 0));
    ggml_tensor* input = ggml_view_1d(ctx, ifo, units, 0);
    ggml_tensor* forget = ggml_view_1d(ctx, ifo, units, row);
    ggml_tensor* output = ggml_view_1d(ctx, ifo, units, 2 * row);
    ggml_tensor* candidate = ggml_tanh(ctx, ggml_view_1d(ctx, gates, units, 3 * row));
    // The forget gate scales the old cell and the input gate scales the candidate; the new hidden
    // state is then read from this new cell, not the old one.
    ggml_tensor* newCell = ggml_add(ctx, ggml_mul(ctx, forget, cell), ggml_mul(ctx, input, candidate));
    ggml_tensor* newHidden = ggml_mul(ctx, output, ggml_tanh(ctx, newCell));
    return {newHidden, newCell};
}

// The copy takes its size from the tensor, so the described shape must have the same number of
// floats. The state fits because [layers, 1, units] and ggml's {units, layers} are the same memory
// order, ggml naming the innermost extent first.
Result<MultiArray> copyOut(const ggml_tensor* tensor, const FeatureDescription& description)
{
    Result<MultiArray> array = MultiArray::make(description.shape, ElementType::float32);
    if (array)
        std::memcpy(array.value().data(), tensor->data, ggml_nbytes(tensor));
    return array;
}

}

// The builder captures this, so the object must stay at one address for as long as the pool may
// build.
ParakeetDecoderFamily::ParakeetDecoderFamily(ParakeetHyperParameters parameters, ModelDescription description,
                                             std::shared_ptr<Weights> weights, int threads)
    : m_parameters(parameters), m_description(std::move(description)), m_weights(std::move(weights)), m_threads(threads),
      m_pool([this] { return build(); })
{
}

Result<std::unique_ptr<ParakeetDecoderFamily::Workspace>> ParakeetDecoderFamily::build()
{
    auto w = std::make_unique<Workspace>();
    w->graph = std::make_unique<ComputeGraph>(m_threads);
    ggml_context* ctx = w->graph->context();
    const int64_t units = m_parameters.predictionDim;
    const int64_t layers = m_parameters.predictionLayers;

    w->token = w->graph->input(GGML_TYPE_I32, {1}, "targets");
    w->hidden = w->graph->input(GGML_TYPE_F32, {units, layers}, "h_in");
    w->cell = w->graph->input(GGML_TYPE_F32, {units, layers}, "c_in");
    ggml_tensor* x = ggml_get_rows(ctx, m_weights->get("decoder.prediction.embed.weight"), w->token);
    const size_t layerBytes = size_t(units) * sizeof(float);
    for (int layer = 0; layer < layers; ++layer) {
        // Layer states lie one after another: with 640 units, layer 1 starts 2560 bytes in.
        ggml_tensor* hidden = ggml_view_1d(ctx, w->hidden, units, size_t(layer) * layerBytes);
        ggml_tensor* cell = ggml_view_1d(ctx, w->cell, units, size_t(layer) * layerBytes);
        const LstmState next = lstmLayer(ctx, *m_weights, layer, x, hidden, cell);
        // As a [units, 1] column the state can be joined along dimension 1, giving {units,
        // layers}, the same layout as h_in and c_in.
        ggml_tensor* h = ggml_reshape_2d(ctx, next.hidden, units, 1);
        ggml_tensor* c = ggml_reshape_2d(ctx, next.cell, units, 1);
        w->newHidden = layer == 0 ? h : ggml_concat(ctx, w->newHidden, h, 1);
        w->newCell = layer == 0 ? c : ggml_concat(ctx, w->newCell, c, 1);
        // The next layer reads this layer's hidden state; after the loop x is the top layer's,
        // which the projection takes.
        x = next.hidden;
    }
    w->projection = ggml_add(ctx, ggml_mul_mat(ctx, m_weights->get("joint.pred.weight"), x), m_weights->get("joint.pred.bias"));
    if (Status finished = w->graph->finish({w->projection, w->newHidden, w->newCell}); !finished)
        return finished.error();
    return w;
}

Result<DictionaryFeatureProvider> ParakeetDecoderFamily::predict(const FeatureProvider& inputs)
{
    // The errors are placeholders that the loop replaces.
    Result<MultiArray> arrays[4] = {Error{}, Error{}, Error{}, Error{}};
    // target_length has to be present and well formed, but its value does not affect the result,
    // since the graph takes exactly one token.
    for (int i : {targets, targetLength, hiddenInput, cellInput}) {
        arrays[i] = TensorCopy::requireInput(inputs, m_description.inputs[size_t(i)]);
        if (!arrays[i])
            return arrays[i].error();
    }
    const double token = arrays[targets].value().value(0);
    // The negated form also rejects NaN. The upper bound is inclusive because the blank has the id
    // vocabularySize: with 1024 pieces, 0 to 1024 pass.
    if (!(token >= 0 && token <= double(m_parameters.vocabularySize)))
        return Error{Error::Code::invalidInput, "targets holds " + std::to_string(token) + ", outside the " +
                                                    std::to_string(m_parameters.vocabularySize + 1) + " tokens and blank"};

    // The lease must last until the results are copied out, since the next user of the workspace
    // overwrites its tensors.
    auto lease = m_pool.acquire();
    if (!lease)
        return lease.error();
    Workspace& w = **lease.value();
    static_cast<int32_t*>(w.token->data)[0] = int32_t(token);
    TensorCopy::toTensor(arrays[hiddenInput].value(), w.hidden);
    TensorCopy::toTensor(arrays[cellInput].value(), w.cell);
    if (Status computed = w.graph->compute(); !computed)
        return computed.error();

    std::map<std::string, FeatureValue> outputs;
    const ggml_tensor* results[] = {w.projection, w.newHidden, w.newCell};
    for (int i : {projectionOutput, hiddenOutput, cellOutput}) {
        Result<MultiArray> array = copyOut(results[i], m_description.outputs[size_t(i)]);
        if (!array)
            return array.error();
        outputs.emplace(m_description.outputs[size_t(i)].name, FeatureValue(array.value()));
    }
    return DictionaryFeatureProvider(std::move(outputs));
}

}
