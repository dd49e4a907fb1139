// A model's weights in their copy or, where the memory left has no room for the copy, in the mapped file:
// the log says which, and the model predicts the same either way.
#include "ConvertedModelFixture.h"
#include "TestArrays.h"

#include "mlrt/DescriptionKeys.h"
#include "mlrt/GgufFile.h"
#include "mlrt/Log.h"
#include "mlrt/Model.h"
#include "mlrt/Weights.h"
#include "mlrt/whisper/DecoderState.h"
#include "mlrt/whisper/WhisperFamilyFactory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mlrt;

namespace {

struct Placed {
    std::shared_ptr<Weights> weights;
    std::vector<std::string> log;
};

// The weights of `file` as they are placed with that much memory available, and what the log said meanwhile.
Placed place(const GgufFile& file, const std::string& path, uint64_t available)
{
    Placed placed;
    Log::setSink([&placed](const std::string& line) { placed.log.push_back(line); });
    mlrt::Result<std::shared_ptr<Weights>> weights = Weights::map(file, path, available);
    Log::setSink({});
    EXPECT_TRUE(weights) << weights.error().message;
    if (weights)
        placed.weights = weights.value();
    return placed;
}

// How many of the file's tensors the weights read inside the mapped file.
size_t inMapping(const GgufFile& file, const Weights& weights)
{
    const auto* begin = static_cast<const uint8_t*>(file.file().data());
    size_t count = 0;
    for (const GgufTensor& tensor : file.tensors()) {
        const auto* data = static_cast<const uint8_t*>(weights.get(tensor.name)->data);
        count += data >= begin && data < begin + file.file().size();
    }
    return count;
}

std::vector<float> firstLogits(const GgufFile& file, std::shared_ptr<Weights> weights)
{
    const ModelDescription description = DescriptionKeys::read(file).value();
    mlrt::Result<std::unique_ptr<ModelFamily>> family = WhisperFamilyFactory::create(file, description, std::move(weights), 1);
    EXPECT_TRUE(family) << family.error().message;
    if (!family)
        return {};
    // One thread: the sums are taken in the same order in both models.
    const Model model = Model::fromFamily(description, std::move(family.value()), ModelConfiguration{ComputeUnits::cpuOnly, 1});
    DecoderState state = DecoderState::make(model.modelDescription()).value();
    mlrt::Result<DictionaryFeatureProvider> logits = model.predict(*state.inputs(50258, 0, TestArrays::randomEncoderOutput(5)));
    EXPECT_TRUE(logits) << logits.error().message;
    return logits ? TestArrays::valuesOf(*logits.value().multiArray("logits")) : std::vector<float>();
}

}

TEST(Weights, WithoutRoomForTheCopyTheMappedFileIsReadAndPredictsAlike)
{
    ConvertedModelFixture& fixture = ConvertedModelFixture::shared();
    ASSERT_EQ(fixture.problem(), "");
    const std::string path = fixture.model("TextDecoder") + "/coremldata.bin";
    mlrt::Result<GgufFile> file = GgufFile::open(path);
    ASSERT_TRUE(file) << file.error().message;
    const size_t tensors = file.value().tensors().size();

    // Room for the weights but not for the margin beside them.
    const Placed mapped = place(file.value(), path, file.value().file().size());
    ASSERT_TRUE(mapped.weights);
    EXPECT_EQ(inMapping(file.value(), *mapped.weights), tensors);
    ASSERT_EQ(mapped.log.size(), 1u);
    EXPECT_EQ(mapped.log[0].rfind(path + ": weights read from the mapped file, since ", 0), 0u) << mapped.log[0];

    const Placed copied = place(file.value(), path, uint64_t(64) << 30);
    ASSERT_TRUE(copied.weights);
    EXPECT_EQ(inMapping(file.value(), *copied.weights), 0u);
    ASSERT_EQ(copied.log.size(), 1u);
    EXPECT_EQ(copied.log[0].rfind(path + ": weights copied into large pages, since ", 0), 0u) << copied.log[0];

    const std::vector<float> fromMapping = firstLogits(file.value(), mapped.weights);
    ASSERT_FALSE(fromMapping.empty());
    EXPECT_EQ(fromMapping, firstLogits(file.value(), copied.weights));
}
