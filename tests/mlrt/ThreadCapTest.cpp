// A caller running predictions side by side caps each one's threads: the cap holds for every graph its
// thread computes, never raises a graph's own count, and leaves other threads alone.
#include "mlrt/ComputeGraph.h"
#include "mlrt/Model.h"
#include "mlrt/ModelFamily.h"
#include "mlrt/ThreadCap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace mlrt;

namespace {

// A graph of one large node that records how many threads ran it: large, so that a busy machine leaves
// it the caller's count.
class CountingGraph {
public:
    explicit CountingGraph(int threads) : m_graph(threads)
    {
        ggml_tensor* input = m_graph.input(GGML_TYPE_F32, {256 * 1024}, "input");
        ggml_tensor* counted = ggml_map_custom1(m_graph.context(), input, &CountingGraph::record, GGML_N_TASKS_MAX, &m_threads);
        EXPECT_TRUE(m_graph.finish({counted}));
    }

    // The threads of one computation.
    int threadsOfACompute()
    {
        m_threads = 0;
        EXPECT_TRUE(m_graph.compute());
        return m_threads;
    }

private:
    static void record(ggml_tensor*, const ggml_tensor*, int, int nth, void* threads)
    {
        static_cast<std::atomic<int>*>(threads)->store(nth);
    }

    ComputeGraph m_graph;
    std::atomic<int> m_threads{0};
};

struct CapCase {
    int outer, inner, graphThreads, ran;
};

const CapCase capCases[] = {
    {0, 0, 4, 4},  // no cap: the graph's own count
    {2, 0, 4, 2},
    {1, 0, 4, 1},
    {8, 0, 4, 4},  // a cap never raises a graph's count
    {3, 6, 4, 3},  // nor does an inner cap raise the outer one
    {3, 2, 4, 2},
};

}

TEST(ThreadCapTest, GraphsComputedUnderACapRunOnAtMostItsThreads)
{
    for (const CapCase& c : capCases) {
        SCOPED_TRACE(::testing::Message() << c.outer << " then " << c.inner << " on a graph of " << c.graphThreads);
        CountingGraph graph(c.graphThreads);
        {
            const ThreadCap outer(c.outer);
            const ThreadCap inner(c.inner);
            EXPECT_EQ(graph.threadsOfACompute(), c.ran);
        }
        EXPECT_EQ(graph.threadsOfACompute(), c.graphThreads);
    }
}

TEST(ThreadCapTest, ACapHoldsOnlyOnTheThreadThatMadeIt)
{
    CountingGraph capped(4);
    CountingGraph other(4);
    const ThreadCap cap(1);
    int otherThreads = 0;
    std::thread([&] { otherThreads = other.threadsOfACompute(); }).join();
    EXPECT_EQ(otherThreads, 4);
    EXPECT_EQ(capped.threadsOfACompute(), 1);
}

namespace {

// Reports the threads a graph of 64 would be left by the cap in force while it predicts.
class CapProbe : public ModelFamily {
public:
    Result<DictionaryFeatureProvider> predict(const FeatureProvider&) override
    {
        seen = ThreadCap::applied(64);
        return DictionaryFeatureProvider();
    }
    int seen = 0;
};

}

TEST(ThreadCapTest, APredictionsThreadCountCapsOnlyThatPrediction)
{
    auto family = std::make_unique<CapProbe>();
    CapProbe& probe = *family;
    const Model model = Model::fromFamily({"test.cap", {}, {}}, std::move(family));
    const DictionaryFeatureProvider inputs;
    ASSERT_TRUE(model.predict(inputs, PredictionOptions{{}, 2}));
    EXPECT_EQ(probe.seen, 2);
    ASSERT_TRUE(model.predict(inputs, PredictionOptions{}));
    EXPECT_EQ(probe.seen, 64);
    EXPECT_EQ(ThreadCap::applied(64), 64);
}
