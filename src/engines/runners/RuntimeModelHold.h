#pragma once

#include "engines/runners/HeldRuntimeModels.h"

#include <memory>

// While one lives, the Sottovox and Parakeet runners take their models from it and keep them loaded for the
// next file (scrivora-cli holds one for its run); without one, as in the window, a runner loads its model for
// its file and frees it when the file ends.
class RuntimeModelHold {
public:
    // Each file's predictions on at most threadsPerFile threads; 0 leaves the models their own count.
    explicit RuntimeModelHold(int threadsPerFile);
    // The models go once the last file that took them has ended.
    ~RuntimeModelHold();
    RuntimeModelHold(const RuntimeModelHold&) = delete;
    RuntimeModelHold& operator=(const RuntimeModelHold&) = delete;

    // The living hold's models, or none.
    static std::shared_ptr<HeldRuntimeModels> current();

private:
    std::shared_ptr<HeldRuntimeModels> m_previous;
};
