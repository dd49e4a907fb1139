#pragma once

#include <ggml-backend.h>

namespace mlrt {

// Lets graphs that another library computes on the CPU backend (whisper.cpp, which sets one thread count
// before every graph of a whole job) run on ThreadChoice's count for their grain, like mlrt's own graphs: a
// decoder step on the cores other programs leave free, an encoder on the count asked for. The library finds
// how to set the count through the backend's registry, so the registry hands it a setter that remembers the
// count and makes the backend choose again before each graph.
class BackendThreadHook {
public:
    // Once, on the loaded registry, before any library asks it for the setter.
    static void install(ggml_backend_reg_t registry);
};

}
