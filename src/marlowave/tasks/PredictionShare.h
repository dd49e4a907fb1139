#pragma once

#include <mlrt/Model.h>

namespace marlowave {

// How a model's threads are shared by predictions run side by side: as many as hold the given threads
// each, at least one; a lone prediction keeps all of them.
struct PredictionShare {
    int concurrent = 1;
    mlrt::PredictionOptions options;

    static PredictionShare of(const mlrt::Model& model, int threadsPerPrediction);
};

}
