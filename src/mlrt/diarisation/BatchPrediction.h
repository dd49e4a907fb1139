#pragma once

#include "BatchWorkspaces.h"
#include "VariableBatch.h"

#include "mlrt/DictionaryFeatureProvider.h"
#include "mlrt/ModelDescription.h"
#include "mlrt/TensorCopy.h"

namespace mlrt {

// One input array of 1 to maxBatch items through the graph built for that many to one output array:
// the whole of a prediction for families whose workspace holds a `graph` with one input and one output.
template <typename Workspace>
Result<DictionaryFeatureProvider> predictBatch(BatchWorkspaces<Workspace>& workspaces, const ModelDescription& description,
                                               const FeatureProvider& inputs, ggml_tensor* Workspace::*input,
                                               ggml_tensor* Workspace::*output)
{
    Result<MultiArray> array = TensorCopy::requireInput(inputs, description.inputs[0]);
    if (!array)
        return array.error();
    Result<int64_t> batch = VariableBatch::count(array.value(), description.inputs[0]);
    if (!batch)
        return batch.error();
    auto lease = workspaces.pool(batch.value()).acquire();
    if (!lease)
        return lease.error();
    Workspace& workspace = **lease.value();
    TensorCopy::toTensor(array.value(), workspace.*input);
    if (Status computed = workspace.graph->compute(); !computed)
        return computed.error();
    Result<MultiArray> result =
        TensorCopy::fromTensor(workspace.*output, VariableBatch::resolved(description.outputs[0], batch.value()));
    if (!result)
        return result.error();
    return DictionaryFeatureProvider({{description.outputs[0].name, FeatureValue(result.value())}});
}

}
