#pragma once

#include "DictionaryFeatureProvider.h"
#include "ModelDescription.h"
#include "TensorCopy.h"
#include "WorkspacePool.h"

namespace mlrt {

// Copies the array into a leased workspace's input, computes its graph and returns its output as the
// named feature: the shared core of single-array predictions, batched or not.
template <typename Workspace>
Result<DictionaryFeatureProvider> computeSingleArray(Workspace& workspace, const MultiArray& array,
                                                     ggml_tensor* Workspace::*input, ggml_tensor* Workspace::*output,
                                                     const FeatureDescription& outputDescription)
{
    Result<std::unique_lock<std::mutex>> claimed = workspace.graph->claim();
    if (!claimed)
        return claimed.error();
    TensorCopy::toTensor(array, workspace.*input);
    if (Status computed = workspace.graph->compute(); !computed)
        return computed.error();
    Result<MultiArray> result = TensorCopy::fromTensor(workspace.*output, outputDescription);
    if (!result)
        return result.error();
    return DictionaryFeatureProvider({{outputDescription.name, FeatureValue(result.value())}});
}

// One input array through a pooled graph to one output array: the whole of a prediction for families
// whose workspace holds a `graph` with one input and one output tensor.
template <typename Workspace>
Result<DictionaryFeatureProvider> predictSingleArray(WorkspacePool<Workspace>& pool, const ModelDescription& description,
                                                     const FeatureProvider& inputs, ggml_tensor* Workspace::*input,
                                                     ggml_tensor* Workspace::*output)
{
    Result<MultiArray> array = TensorCopy::requireInput(inputs, description.inputs[0]);
    if (!array)
        return array.error();
    auto lease = pool.acquire();
    if (!lease)
        return lease.error();
    return computeSingleArray(**lease.value(), array.value(), input, output, description.outputs[0]);
}

}
