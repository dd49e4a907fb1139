#pragma once

namespace mlrt {

// How ggml's OpenMP workers wait at barriers in every program that links mlrt: a short spin, then sleep.
// Added to the environment before the OpenMP runtime starts, unless the user set OMP_WAIT_POLICY or
// GOMP_SPINCOUNT.
struct WorkerWaitPolicy {
    static constexpr const char* setting = "GOMP_SPINCOUNT=10000";
};

}

// Named by mlrt's link options so every program that links mlrt keeps the object that sets the policy.
extern "C" const char* mlrt_worker_wait_policy();
