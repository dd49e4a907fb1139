#pragma once

#include "DictionaryFeatureProvider.h"
#include "ModelDescription.h"
#include "TensorCopy.h"
#include "WorkspacePool.h"

namespace mlrt {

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
    Workspace& workspace = **lease.value();
    TensorCopy::toTensor(array.value(), workspace.*input);
    if (Status computed = workspace.graph->compute(); !computed)
        return computed.error();
    Result<MultiArray> result = TensorCopy::fromTensor(workspace.*output, description.outputs[0]);
    if (!result)
        return result.error();
    return DictionaryFeatureProvider({{description.outputs[0].name, FeatureValue(result.value())}});
}

}
