/*
 * Prepares a reference network once for several tests and gives them the means to compare graphs
 * with it. The constructor runs the Python script, converts its checkpoint to a model file and
 * maps the weights back from that file, so tests read what the writer produced. ReferenceGraph
 * collects input values while a test builds its graph, then finishes, fills and computes it in
 * run. The free functions at the end bring reference arrays into the graph's layout and compare
 * the results.
 */
#include "KokoroReferenceModel.h"

#include "mlrt/AvailableMemory.h"
#include "mlrt/GgufFile.h"
#include "mlrt/kokoro/KokoroCheckpoint.h"
#include "mlrt/kokoro/KokoroModelWriter.h"
#include "mlrt/torch/NpyArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace mlrt;

const KokoroReferenceModel& KokoroReferenceModel::shared()
{
    // A local static is built on the first call and then reused, so the script and conversion run
    // once per process, however many tests ask for the model.
    static const KokoroReferenceModel model;
    return model;
}

// A constructor has no result to return, so the first failure is kept in m_problem and the
// remaining steps are skipped. The parameters and weights are set only at the very end; a test
// must therefore check problem() before using them.
KokoroReferenceModel::KokoroReferenceModel()
{
    m_problem = m_python.run("kokoro_reference.py", {m_python.folder()});
    if (!m_problem.empty())
        return;
    Result<KokoroHyperParameters> configured = KokoroHyperParameters::fromConfig(path("config.json"));
    Result<KokoroCheckpoint> checkpoint = KokoroCheckpoint::read(path("kokoro.pth"), {"bert", "bert_encoder", "predictor", "text_encoder", "decoder"});
    if (!configured || !checkpoint) {
        m_problem = configured ? checkpoint.error().message : configured.error().message;
        return;
    }
    ModelDescription description;
    description.family = "kokoro.reference";
    if (Status written = KokoroModelWriter::write(checkpoint.value(), configured.value(), description, path("model")); !written) {
        m_problem = written.error().message;
        return;
    }
    Result<GgufFile> file = GgufFile::open(path("model/coremldata.bin"));
    // If the file didn't open, its error goes into both results, so the single check below covers
    // opening, reading and mapping.
    Result<KokoroHyperParameters> stored = file ? KokoroHyperParameters::fromFile(file.value()) : file.error();
    Result<std::shared_ptr<Weights>> mapped =
        file ? Weights::map(file.value(), path("model/coremldata.bin"), AvailableMemory::now()) : file.error();
    if (!stored || !mapped) {
        m_problem = stored ? mapped.error().message : stored.error().message;
        return;
    }
    m_parameters = stored.value();
    m_weights = mapped.value();
}

std::vector<float> KokoroReferenceModel::floats(const std::string& npy) const
{
    // A failed read is reported against the running test and yields an empty vector, so the caller
    // carries on.
    Result<StoredTensor> array = NpyArray::open(path(npy));
    EXPECT_TRUE(array) << npy << ": " << (array ? "" : array.error().message);
    return array ? array.value().toFloat() : std::vector<float>{};
}

std::vector<int32_t> KokoroReferenceModel::integers(const std::string& npy) const
{
    std::vector<int32_t> values;
    for (const float v : floats(npy))
        values.push_back(int32_t(v));
    return values;
}

std::vector<float> KokoroReferenceModel::acousticStyle() const
{
    // The voice row is two styles of equal length, one after the other: of 12 values this returns
    // 0 to 5, and prosodyStyle returns 6 to 11.
    const std::vector<float> row = floats("ref_s.npy");
    return std::vector<float>(row.begin(), row.begin() + long(row.size() / 2));
}

std::vector<float> KokoroReferenceModel::prosodyStyle() const
{
    const std::vector<float> row = floats("ref_s.npy");
    return std::vector<float>(row.begin() + long(row.size() / 2), row.end());
}

ggml_tensor* ReferenceGraph::floats(const std::vector<float>& values, std::initializer_list<int64_t> ne)
{
    ggml_tensor* tensor = m_graph.input(GGML_TYPE_F32, ne, "input");
    const auto* bytes = reinterpret_cast<const char*>(values.data());
    // The bytes are copied because callers may pass a temporary vector, while the tensor is filled
    // only later, in run.
    m_inputs.emplace_back(tensor, std::vector<char>(bytes, bytes + values.size() * sizeof(float)));
    return tensor;
}

ggml_tensor* ReferenceGraph::integers(const std::vector<int32_t>& values, std::initializer_list<int64_t> ne)
{
    ggml_tensor* tensor = m_graph.input(GGML_TYPE_I32, ne, "input");
    const auto* bytes = reinterpret_cast<const char*>(values.data());
    m_inputs.emplace_back(tensor, std::vector<char>(bytes, bytes + values.size() * sizeof(int32_t)));
    return tensor;
}

Result<std::vector<std::vector<float>>> ReferenceGraph::run(const std::vector<ggml_tensor*>& outputs)
{
    if (Status finished = m_graph.finish(outputs); !finished)
        return finished.error();
    for (auto& [tensor, bytes] : m_inputs) {
        // Checked before the copy, which would otherwise overrun the tensor or read past the
        // stored bytes: a {6, 10} float input needs exactly 240 bytes.
        if (bytes.size() != ggml_nbytes(tensor))
            return Error{Error::Code::invalidInput, "an input's values do not fill its shape"};
        std::memcpy(tensor->data, bytes.data(), bytes.size());
    }
    if (Status computed = m_graph.compute(); !computed)
        return computed.error();
    std::vector<std::vector<float>> values;
    for (ggml_tensor* output : outputs) {
        // Outputs must be contiguous 32-bit floats, as the data is read without looking at the
        // tensor's type. The values are copied out, so they outlive the graph.
        const auto* data = static_cast<const float*>(output->data);
        values.emplace_back(data, data + ggml_nelements(output));
    }
    return values;
}

std::vector<float> channelsInnermost(const std::vector<float>& channelMajor, size_t channels)
{
    // Channels must be nonzero and divide the size. With 2 channels, 1 2 3 4 5 6 becomes 1 4 2 5 3
    // 6.
    const size_t time = channelMajor.size() / channels;
    std::vector<float> values(channelMajor.size());
    for (size_t c = 0; c < channels; ++c)
        for (size_t t = 0; t < time; ++t)
            values[t * channels + c] = channelMajor[c * time + t];
    return values;
}

void expectClose(const std::vector<float>& actual, const std::vector<float>& expected, float tolerance)
{
    ASSERT_EQ(actual.size(), expected.size());
    int misses = 0;
    for (size_t i = 0; i < expected.size() && misses < 5; ++i) {
        // The tolerance is absolute up to a magnitude of 1 and relative above it: at 1e-4, an
        // expected 0.01 allows 1e-4 and an expected 50 allows 5e-3. A NaN fails the comparison and
        // counts as a miss; the loop stops after five misses to keep the output short.
        const bool close = std::abs(actual[i] - expected[i]) <= tolerance * std::max(1.0f, std::abs(expected[i]));
        EXPECT_TRUE(close) << "at " << i << ": " << actual[i] << ", expected " << expected[i];
        misses += close ? 0 : 1;
    }
}
