#pragma once

#include "OfflineChunkBatchInfo.h"

#include <mlrt/MultiArray.h>

namespace marlowave {

// One window waiting for its speakers' embeddings: the filter bank's input and the chunk's weights.
struct WindowJob {
    mlrt::MultiArray audio;
    OfflineChunkBatchInfo chunk;
};

}
