/*
 * Splits a model's threads: 8 at 3 each allow 2 predictions of 3 threads, while 4 at 3 allow 1
 * with default options.
 */
#include "PredictionShare.h"

#include <algorithm>

namespace marlowave {

PredictionShare PredictionShare::of(const mlrt::Model& model, int threadsPerPrediction)
{
    const int threads = std::max(1, threadsPerPrediction);
    PredictionShare share;
    share.concurrent = std::max(1, model.threadCount() / threads);
    if (share.concurrent > 1)
        share.options.threadCount = threads;
    return share;
}

}
