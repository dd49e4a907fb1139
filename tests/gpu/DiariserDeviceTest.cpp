// The diariser networks on the named software device against the processor, on random networks in the
// published layouts and the reference script's audio and features.
#include "PythonReference.h"

#include "mlrt/Model.h"
#include "mlrt/diarisation/DiarisationConverter.h"
#include "mlrt/torch/NpzArchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace mlrt;

namespace {

// Length of one audio window. The test passes three of them, so the reference audio has to hold at
// least 480000 values.
constexpr int64_t window = 160000;

// Runs the reference script and both conversions once for the whole suite, and keeps their results
// in static members that the tests only read.
struct DiariserDeviceTest : ::testing::Test {
    static void SetUpTestSuite()
    {
        python = new PythonReference;
        // An empty string means success. A failure is kept here and not asserted, so that SetUp
        // can report it for each test.
        problem = python->run("diarisation_reference.py", {python->folder()});
        if (!problem.empty())
            return;
        const std::string repository = python->path("repository");
        // Both conversions have run by the time the loop starts, and the first error is the one
        // kept. This Status is true on success, the reverse of the one in the dictation tests.
        for (Status done : {DiarisationConverter::convertSegmentation(python->path("segmentation.bin"), repository),
                            DiarisationConverter::convertEmbedding(python->path("embedding.bin"), repository)})
            if (!done && problem.empty())
                problem = done.error().message;
        auto arrays = NpzArchive::open(python->path("reference.npz"));
        if (!arrays)
            problem = arrays.error().message;
        else
            reference = new std::map<std::string, StoredTensor>(arrays.value());
    }
    static void TearDownTestSuite()
    {
        // Still null when the setup stopped early, which delete accepts.
        delete reference;
        delete python;
    }
    // Stops a test before its body when the setup failed, since reference may then be null and
    // values() would dereference it.
    void SetUp() override { ASSERT_EQ(problem, ""); }

    static std::vector<float> values(const std::string& name) { return reference->at(name).toFloat(); }
    static std::string offline(const std::string& name)
    {
        return python->path("repository/" + DiarisationConverter::offlineFolder + "/" + name);
    }
    // Copies as many floats as the shape multiplies out to, so data must hold at least that many:
    // {1, 998, 80} reads 79840. The array does not depend on data afterwards.
    static MultiArray array(std::vector<int64_t> shape, const float* data)
    {
        MultiArray made = MultiArray::make(shape, ElementType::float32).value();
        std::memcpy(made.data(), data, size_t(made.count()) * sizeof(float));
        return made;
    }

    // The output on each side, and where the device side said it ran.
    struct Sides {
        std::vector<float> processor, device;
        std::string deviceText;
    };
    // Loads the model afresh for each side and runs it on the same inputs, the processor first.
    // When a step fails, the sides not yet reached stay empty, which relativeGap turns into a
    // failing result.
    static Sides predict(const std::string& path, const std::map<std::string, MultiArray>& inputs, const std::string& output)
    {
        Sides sides;
        for (ComputeUnits units : {ComputeUnits::cpuOnly, ComputeUnits::all}) {
            Result<Model> loaded = Model::load(path, ModelConfiguration{units, 2});
            EXPECT_TRUE(loaded) << loaded.error().message;
            if (!loaded)
                return sides;
            std::map<std::string, FeatureValue> features;
            for (const auto& [name, value] : inputs)
                features.emplace(name, FeatureValue(value));
            Result<DictionaryFeatureProvider> result = loaded.value().predict(DictionaryFeatureProvider(features));
            EXPECT_TRUE(result) << result.error().message;
            if (!result)
                return sides;
            const MultiArray out = result.value().featureValue(output)->multiArray();
            std::vector<float>& flat = units == ComputeUnits::cpuOnly ? sides.processor : sides.device;
            // Sized from the output itself, so a difference in length between the two sides is
            // still there for relativeGap to find.
            flat.resize(size_t(out.count()));
            std::memcpy(flat.data(), out.data(), flat.size() * sizeof(float));
            if (units == ComputeUnits::all)
                sides.deviceText = loaded.value().device();
        }
        return sides;
    }

    static inline PythonReference* python = nullptr;
    static inline std::string problem;
    static inline std::map<std::string, StoredTensor>* reference = nullptr;
};

// Largest difference relative to the processor's largest magnitude.
double relativeGap(const DiariserDeviceTest::Sides& sides)
{
    // Infinity is above any tolerance, so a missing side or a difference in length fails the
    // comparison and cannot pass as a gap of zero.
    if (sides.processor.empty() || sides.processor.size() != sides.device.size())
        return INFINITY;
    double difference = 0.0;
    double scale = 0.0;
    for (size_t i = 0; i < sides.processor.size(); ++i) {
        difference = std::max(difference, std::abs(double(sides.device[i]) - sides.processor[i]));
        scale = std::max(scale, std::abs(double(sides.processor[i])));
    }
    // Processor values {2, -4} against {2, -4.0002} give 0.0002 / 4 = 0.00005, within the
    // tolerance. Small values are thus judged on the scale of the whole output. The lower limit
    // avoids a division by zero when the processor's output is all zeros.
    return difference / std::max(scale, 1e-12);
}

// The device sums the same products in another order; the processor's own match with PyTorch is held to
// the same bound.
constexpr double tolerance = 1e-4;

} // namespace

TEST_F(DiariserDeviceTest, SegmentationAndEmbeddingGiveTheProcessorsOutputsOnTheDevice)
{
    const std::vector<float> audio = values("audio");
    const std::vector<float> fbank = values("fbank");
    const std::vector<float> masks = values("masks");
    // The names and shapes have to match the inputs of the converted model; the segmentation takes
    // its three windows as one batch.
    const Sides segments = predict(offline(DiarisationConverter::offlineSegmentation),
                                   {{"audio", array({3, 1, window}, audio.data())}}, "segments");
    const Sides embedding = predict(offline(DiarisationConverter::offlineEmbedding),
                                    {{"fbank_features", array({1, 998, 80}, fbank.data())}, {"weights", array({1, 589}, masks.data())}},
                                    "embedding");
    for (const Sides* sides : {&segments, &embedding}) {
        // Makes sure the second run was on the software device: had it fallen back to the
        // processor, the outputs would agree without testing anything.
        EXPECT_NE(sides->deviceText.find("llvmpipe"), std::string::npos) << sides->deviceText;
        EXPECT_LT(relativeGap(*sides), tolerance) << sides->deviceText;
    }
}
