#include "WorkerWaitPolicy.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool setsWaiting(const char* entry)
{
    return std::strncmp(entry, "OMP_WAIT_POLICY=", 16) == 0 || std::strncmp(entry, "GOMP_SPINCOUNT=", 15) == 0;
}

// The whole of a small file in one allocation (its length in size), or null.
char* readWhole(const char* path, size_t& size)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    size = 0;
    size_t capacity = 4096;
    char* text = static_cast<char*>(std::malloc(capacity));
    for (ssize_t got = 1; text && got > 0;) {
        if (size == capacity) {
            char* grown = static_cast<char*>(std::realloc(text, capacity *= 2));
            if (!grown)
                std::free(text);
            text = grown;
            continue;
        }
        got = read(fd, text + size, capacity - size);
        if (got < 0) {
            std::free(text);
            text = nullptr;
        }
        size += got > 0 ? size_t(got) : 0;
    }
    close(fd);
    return text;
}

// The arguments the kernel started this process with, as /proc/self/cmdline keeps them. Run through the
// dynamic loader ("ld.so PROGRAM ARGS"), /proc/self/exe is the loader and the loader takes its own
// arguments out of argv, so only these start the same program again. A null-terminated list in one
// allocation, or null when they cannot be read or do not end in the arguments the program sees.
char** startArguments(int argc, char** argv)
{
    size_t size = 0;
    char* text = readWhole("/proc/self/cmdline", size);
    size_t count = 0;
    for (size_t i = 0; text && i < size; ++i)
        count += text[i] == '\0';
    if (!text || size == 0 || text[size - 1] != '\0' || count < size_t(argc)) {
        std::free(text);
        return nullptr;
    }
    // The pointers first, then the text they point into, so one free releases both.
    auto** arguments = static_cast<char**>(std::realloc(text, (count + 1) * sizeof(char*) + size));
    if (!arguments) {
        std::free(text);
        return nullptr;
    }
    char* copy = reinterpret_cast<char*>(arguments + count + 1);
    std::memmove(copy, arguments, size);
    for (size_t i = 0, at = 0; i < count; at += std::strlen(copy + at) + 1)
        arguments[i++] = copy + at;
    arguments[count] = nullptr;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(arguments[count - size_t(argc) + size_t(i)], argv[i]) != 0) {
            std::free(arguments);
            return nullptr;
        }
    }
    return arguments;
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
void chooseWaitPolicy(int argc, char** argv, char** envp)
{
    size_t count = 0;
    for (; envp[count]; ++count)
        if (setsWaiting(envp[count]))
            return;
    char** arguments = startArguments(argc, argv);
    auto** environment = static_cast<char**>(std::malloc((count + 2) * sizeof(char*)));
    if (arguments && environment) {
        std::memcpy(environment, envp, count * sizeof(char*));
        environment[count] = const_cast<char*>(mlrt::WorkerWaitPolicy::setting);
        environment[count + 1] = nullptr;
        execve("/proc/self/exe", arguments, environment);
    }
    // Without /proc, or where its start cannot be repeated exactly, the program runs on with libgomp's
    // default.
    std::free(arguments);
    std::free(environment);
}

__attribute__((section(".preinit_array"), used)) void (*chooseWaitPolicyAtStart)(int, char**, char**) = chooseWaitPolicy;

}

extern "C" const char* mlrt_worker_wait_policy()
{
    return mlrt::WorkerWaitPolicy::setting;
}
