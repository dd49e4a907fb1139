/*
 * Combines one encoder frame with one decoder projection and picks a token and a duration index.
 * The graph is built once per workspace, and predict borrows a workspace, copies both inputs in,
 * computes and reads the winners from the output tensors. Settings, weights and description are
 * shared by all workspaces, while the tensors that change during a call belong to the leased one.
 */
#include "ParakeetJointFamily.h"

#include "mlrt/TensorCopy.h"

namespace mlrt {

namespace {

// The first index of the largest value.
int64_t argmax(const float* values, int64_t count)
{
    // The strict comparison keeps the earlier index on a tie: 2, 5, 5 gives 1.
    int64_t best = 0;
    for (int64_t i = 1; i < count; ++i)
        if (values[i] > values[best])
            best = i;
    return best;
}

// Passes a failed allocation on as it is, so predict has to test each result before using its
// value.
Result<MultiArray> scalar(ElementType type, double value)
{
    Result<MultiArray> array = MultiArray::make({1, 1, 1}, type);
    if (array)
        array.value().setValue(0, value);
    return array;
}

}

// The pool's callback holds this and reads the other members. m_pool is declared last, so those
// are constructed before it and destroyed after it.
ParakeetJointFamily::ParakeetJointFamily(ParakeetHyperParameters parameters, ModelDescription description,
                                         std::shared_ptr<Weights> weights, int threads)
    : m_parameters(parameters), m_description(std::move(description)), m_weights(std::move(weights)), m_threads(threads),
      m_pool([this] { return build(); })
{
}

Result<std::unique_ptr<ParakeetJointFamily::Workspace>> ParakeetJointFamily::build()
{
    auto w = std::make_unique<Workspace>();
    w->graph = std::make_unique<ComputeGraph>(m_threads);
    ggml_context* ctx = w->graph->context();
    const Weights& weights = *m_weights;

    w->frame = w->graph->input(GGML_TYPE_F32, {m_parameters.audioState}, "encoder_step");
    w->prediction = w->graph->input(GGML_TYPE_F32, {m_parameters.predictionDim}, "decoder_step");
    // The projection brings the encoder frame to the decoder step's width, so the two can be added
    // element by element. The decoder step needs no projection here.
    ggml_tensor* encoded = ggml_add(ctx, ggml_mul_mat(ctx, weights.get("joint.enc.weight"), w->frame), weights.get("joint.enc.bias"));
    ggml_tensor* hidden = ggml_relu(ctx, ggml_add(ctx, encoded, w->prediction));
    // One vector holds the tokens, the blank and then the durations. With the default settings
    // that is 8192 + 1 + 5 = 8198 values.
    w->logits = ggml_add(ctx, ggml_mul_mat(ctx, weights.get("joint.joint_net.2.weight"), hidden),
                         weights.get("joint.joint_net.2.bias"));
    // The probability of a token is taken among the tokens and blank only, not the durations.
    w->tokenProbabilities = ggml_soft_max(ctx, ggml_view_1d(ctx, w->logits, int64_t(m_parameters.vocabularySize) + 1, 0));
    if (Status finished = w->graph->finish({w->logits, w->tokenProbabilities}); !finished)
        return finished.error();
    return w;
}

Result<DictionaryFeatureProvider> ParakeetJointFamily::predict(const FeatureProvider& inputs)
{
    Result<MultiArray> frame = TensorCopy::requireInput(inputs, m_description.inputs[0]);
    if (!frame)
        return frame.error();
    Result<MultiArray> prediction = TensorCopy::requireInput(inputs, m_description.inputs[1]);
    if (!prediction)
        return prediction.error();

    // Both inputs are checked before this, so a bad call does not take a workspace. The lease
    // lasts until predict returns, by which time the results have been copied out of the graph's
    // tensors.
    auto lease = m_pool.acquire();
    if (!lease)
        return lease.error();
    Workspace& w = **lease.value();
    TensorCopy::toTensor(frame.value(), w.frame);
    TensorCopy::toTensor(prediction.value(), w.prediction);
    if (Status computed = w.graph->compute(); !computed)
        return computed.error();

    const int64_t tokens = int64_t(m_parameters.vocabularySize) + 1;
    const auto* logits = static_cast<const float*>(w.logits->data);
    // Softmax keeps the order of its inputs, so the largest logit is also the most probable token,
    // and the same index fits both tensors.
    const int64_t token = argmax(logits, tokens);
    const float probability = static_cast<const float*>(w.tokenProbabilities->data)[token];
    // The search starts past the blank, so the index counts from the first duration. With 8193
    // tokens, a peak at logit 8195 gives 2. This is an index into the duration table and not a
    // number of frames.
    const int64_t duration = argmax(logits + tokens, m_parameters.durationCount);

    // The order has to match the description's outputs, since the names are assigned by position
    // below.
    Result<MultiArray> results[] = {scalar(ElementType::int32, double(token)), scalar(ElementType::float32, probability),
                                    scalar(ElementType::int32, double(duration))};
    std::map<std::string, FeatureValue> outputs;
    for (size_t i = 0; i < 3; ++i) {
        if (!results[i])
            return results[i].error();
        outputs.emplace(m_description.outputs[i].name, FeatureValue(results[i].value()));
    }
    return DictionaryFeatureProvider(std::move(outputs));
}

}
