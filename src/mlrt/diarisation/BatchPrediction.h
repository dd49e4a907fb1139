/*
 * Runs one batched prediction: it checks the input array, reads the batch size from it, leases a
 * workspace built for that size and computes into an output of matching shape. Any failing step
 * returns its error at once.
 */
#pragma once

#include "BatchWorkspaces.h"
#include "VariableBatch.h"

#include "mlrt/SingleArrayPrediction.h"

namespace mlrt {

// One input array of 1 to maxBatch items through the graph built for that many to one output array.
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
    // The lease lives until this call has returned, so no other prediction can get the workspace
    // while it computes.
    return computeSingleArray(**lease.value(), array.value(), input, output,
                              VariableBatch::resolved(description.outputs[0], batch.value()));
}

}
