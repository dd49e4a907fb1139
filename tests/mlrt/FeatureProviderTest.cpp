/*
 * Checks the dictionary that carries named arrays into and out of models, and the printed names of
 * the compute units. Arrays are shared rather than copied when they are stored, looked up or
 * forwarded, which the tests show by writing through one handle and by comparing storage ids.
 */
#include "mlrt/ComputeUnits.h"
#include "mlrt/DictionaryFeatureProvider.h"

#include <gtest/gtest.h>

using namespace mlrt;

namespace {

FeatureValue arrayOf(double value)
{
    MultiArray array = MultiArray::make({1}, ElementType::int32).value();
    array.setValue(0, value);
    return FeatureValue(array);
}

}

TEST(FeatureProviderTest, LooksNamesUpExactlyAndSharesArrays)
{
    const FeatureValue task = arrayOf(1);
    DictionaryFeatureProvider provider({{"task", task}, {"language", arrayOf(50259)}});
    // Names come back sorted, not in the order given.
    EXPECT_EQ(provider.featureNames(), (std::vector<std::string>{"language", "task"}));
    ASSERT_TRUE(provider.featureValue("task"));
    EXPECT_FALSE(provider.featureValue("Task"));
    EXPECT_FALSE(provider.featureValue("tas"));
    // The provider hands out the caller's array, not a copy.
    task.multiArray().setValue(0, 0);
    EXPECT_EQ(provider.featureValue("task")->multiArray().value(0), 0.0);

    const DictionaryFeatureProvider empty;
    EXPECT_TRUE(empty.featureNames().empty());
    EXPECT_FALSE(empty.featureValue("task"));
}

TEST(FeatureProviderTest, ForwardsAndAddsFeaturesUnderNewNames)
{
    const DictionaryFeatureProvider source({{"encoder_output", arrayOf(3)}});
    const auto forwarded = DictionaryFeatureProvider::forwardFeature(source, "encoder_output", "encoder_output_embeds");
    ASSERT_TRUE(forwarded);
    EXPECT_EQ(forwarded->featureNames(), std::vector<std::string>{"encoder_output_embeds"});
    // Equal storage ids show that forwarding renames the feature while both providers refer to the
    // same memory.
    EXPECT_EQ(forwarded->multiArray("encoder_output_embeds")->storageId(), source.multiArray("encoder_output")->storageId());
    EXPECT_FALSE(DictionaryFeatureProvider::forwardFeature(source, "missing", "x"));

    // The source's encoder_output goes in as mask among the features given here and replaces the
    // mask already there. The value is therefore 3 rather than 9, and the count stays at two with
    // waveform kept.
    const auto added = DictionaryFeatureProvider::addingFeature(source, "encoder_output", "mask",
                                                                {{"mask", arrayOf(9)}, {"waveform", arrayOf(1)}});
    ASSERT_TRUE(added);
    EXPECT_EQ(added->featureNames().size(), 2u);
    EXPECT_EQ(added->multiArray("mask")->value(0), 3.0);
}

TEST(FeatureProviderTest, ComputeUnitsHaveTheirNames)
{
    EXPECT_EQ(computeUnitsDescription(ComputeUnits::cpuOnly), "cpuOnly");
    EXPECT_EQ(computeUnitsDescription(ComputeUnits::cpuAndGPU), "cpuAndGPU");
    EXPECT_EQ(computeUnitsDescription(ComputeUnits::all), "all");
    EXPECT_EQ(computeUnitsDescription(ComputeUnits::cpuAndNeuralEngine), "cpuAndNeuralEngine");
}
