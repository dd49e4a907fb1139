/*
 * Opens a checkpoint and picks its tensors by whether the root has a "state_dict" entry, passing a
 * failed open on to the caller.
 */
#include "StateDict.h"

#include "mlrt/torch/TorchCheckpoint.h"

namespace mlrt::StateDict {

Result<CheckpointTensors> read(const std::string& checkpoint)
{
    Result<TorchCheckpoint> opened = TorchCheckpoint::open(checkpoint);
    if (!opened)
        return opened.error();
    const bool lightning = opened.value().root().get("state_dict") != nullptr;
    return CheckpointTensors(opened.value().tensorsUnder(lightning ? "state_dict" : ""), checkpoint);
}

}
