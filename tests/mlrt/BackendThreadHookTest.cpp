// A library that sets one thread count on the CPU backend and computes its graphs, as whisper.cpp does,
// through the backend's registry: in a job that chooses, its graphs of small nodes run on the job's count
// for them and its graphs of large nodes on the count it set, whatever the machine does meanwhile;
// elsewhere every graph runs on the count it set.
#include "mlrt/BackendThreadHook.h"
#include "mlrt/CpuBackend.h"

#include <ggml-backend.h>
#include <ggml-cpu.h>
#include <gtest/gtest.h>

#include <atomic>

namespace {

// A backend made and set the way such a library does it, from the registry of the device it runs on.
class LibraryBackend {
public:
    explicit LibraryBackend(int threads)
    {
        mlrt::CpuBackend::required();
        m_backend = ggml_backend_init_by_type(GGML_BACKEND_DEVICE_TYPE_CPU, nullptr);
        ggml_backend_reg_t registry = ggml_backend_dev_backend_reg(ggml_backend_get_device(m_backend));
        auto set = reinterpret_cast<ggml_backend_set_n_threads_t>(ggml_backend_reg_get_proc_address(registry, "ggml_backend_set_n_threads"));
        set(m_backend, threads);
    }
    ~LibraryBackend() { ggml_backend_free(m_backend); }
    LibraryBackend(const LibraryBackend&) = delete;
    LibraryBackend& operator=(const LibraryBackend&) = delete;

    // The threads that ran one node over `elements` floats.
    int threadsOfANode(int64_t elements)
    {
        ggml_init_params params{2 * size_t(elements) * sizeof(float) + 4 * ggml_tensor_overhead() + ggml_graph_overhead() + 1024, nullptr, false};
        ggml_context* context = ggml_init(params);
        ggml_tensor* input = ggml_new_tensor_1d(context, GGML_TYPE_F32, elements);
        std::atomic<int> threads{0};
        ggml_tensor* counted = ggml_map_custom1(context, input, &record, GGML_N_TASKS_MAX, &threads);
        ggml_cgraph* graph = ggml_new_graph(context);
        ggml_build_forward_expand(graph, counted);
        EXPECT_EQ(ggml_backend_graph_compute(m_backend, graph), GGML_STATUS_SUCCESS);
        ggml_free(context);
        return threads;
    }

private:
    static void record(ggml_tensor*, const ggml_tensor*, int, int nth, void* threads)
    {
        static_cast<std::atomic<int>*>(threads)->store(nth);
    }

    ggml_backend_t m_backend = nullptr;
};

constexpr int64_t smallNode = 16;
constexpr int64_t largeNode = 256 * 1024;

}

TEST(BackendThreadHookTest, ALibrarysSmallGraphsTakeTheJobsCountAndItsLargeOnesItsOwn)
{
    LibraryBackend backend(4);
    {
        mlrt::BackendThreadHook::Choosing choosing(3);
        EXPECT_EQ(backend.threadsOfANode(smallNode), 3);
        EXPECT_EQ(backend.threadsOfANode(largeNode), 4);
        EXPECT_EQ(backend.threadsOfANode(smallNode), 3);
        EXPECT_EQ(choosing.tally().text(), "2 fine graphs on 3 of 4 threads, 1 coarse graphs on 4 of 4 threads");
    }
    EXPECT_EQ(backend.threadsOfANode(smallNode), 4) << "outside a choosing job the library's count stands";
}

TEST(BackendThreadHookTest, ALibrarysCountStaysTheUpperBound)
{
    LibraryBackend backend(2);
    mlrt::BackendThreadHook::Choosing choosing(4);
    EXPECT_EQ(backend.threadsOfANode(smallNode), 2);
    EXPECT_EQ(backend.threadsOfANode(largeNode), 2);
}
