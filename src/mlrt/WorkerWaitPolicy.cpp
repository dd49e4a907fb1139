#include "WorkerWaitPolicy.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

bool setsWaiting(const char* entry)
{
    return std::strncmp(entry, "OMP_WAIT_POLICY=", 16) == 0 || std::strncmp(entry, "GOMP_SPINCOUNT=", 15) == 0;
}

// ggml's OpenMP workers meet at a barrier after every graph node and at the start of every graph.
// libgomp's default lets an early worker spin 300,000 rounds before it sleeps: when other programs keep
// the cores busy, the spinning workers burn the time slices the late worker needs, and a job slows down
// many times over. Workers that sleep at once avoid that but pay a wake-up at every one of the thousands
// of barriers a small graph has: alone, Sottovox took 3.7 times as long. 10,000 rounds kept its time
// alone, and took 6.9 s beside one busy process per core and 43 s beside three, where the default took
// 11 s and over ten minutes (contention_bench, 4 threads).
// libgomp reads its settings in its constructor, and the C library resets the environment just before
// that, so nothing a program sets in its own environment reaches it. Instead the program starts itself
// again, first thing, with the setting added; a setting the user made is kept as it is.
void chooseWaitPolicy(int, char** argv, char** envp)
{
    size_t count = 0;
    for (; envp[count]; ++count)
        if (setsWaiting(envp[count]))
            return;
    auto** environment = static_cast<char**>(std::malloc((count + 2) * sizeof(char*)));
    if (!environment)
        return;
    std::memcpy(environment, envp, count * sizeof(char*));
    environment[count] = const_cast<char*>(mlrt::WorkerWaitPolicy::setting);
    environment[count + 1] = nullptr;
    execve("/proc/self/exe", argv, environment);
    // Without /proc the program runs on with libgomp's default.
    std::free(environment);
}

__attribute__((section(".preinit_array"), used)) void (*chooseWaitPolicyAtStart)(int, char**, char**) = chooseWaitPolicy;

}

extern "C" const char* mlrt_worker_wait_policy()
{
    return mlrt::WorkerWaitPolicy::setting;
}
