#pragma once

#include "mlrt/Model.h"

#include <vector>

namespace marlowave {

// The four loaded models of one offline diariser and the PLDA variances that go with them.
struct OfflineDiarizerModels {
    mlrt::Model segmentationModel;
    mlrt::Model fbankModel;
    mlrt::Model embeddingModel;
    mlrt::Model pldaRhoModel;
    std::vector<double> pldaPsi; // never empty
    double compilationDuration = 0;
};

}
