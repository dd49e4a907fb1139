/*
 * Writes a complete small model: hyperparameters, a mel table, a window, durations, the vocabulary
 * and then the tensors, in the order a reader will take them. The tensor names and shapes come
 * from the same ParakeetFamilies the program uses, so the file follows its layout. All random
 * values come from one writer, so moving, adding or resizing a draw changes those after it.
 */
#include "ParakeetTestFile.h"

#include "GgmlFileWriter.h"

#include "mlrt/parakeet/ParakeetFamilies.h"

#include <cmath>

namespace {

using mlrt::TensorSpec;

// An empty shape gives 1, the single value of a scalar.
size_t elements(const std::vector<int64_t>& ne)
{
    size_t count = 1;
    for (int64_t extent : ne)
        count *= size_t(extent);
    return count;
}

bool endsWith(const std::string& text, const std::string& tail)
{
    // The size test comes first because the subtraction would wrap around for a shorter text.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Values that keep activations of order one: matrices scaled by their input width, norms around one,
// batch-norm variances well away from zero (its division has no epsilon).
std::vector<float> valuesFor(GgmlFileWriter& out, const TensorSpec& spec)
{
    const size_t count = elements(spec.ne);
    if (endsWith(spec.name, "running_var"))
        return out.uniform(count, 0.5f, 1.5f);
    // Tested before the kinds below, so a norm's weight gets values around one whatever its kind.
    if (spec.name.find("norm") != std::string::npos && endsWith(spec.name, ".weight"))
        return out.normal(count, 0.1f, 1.0f);
    // ne[0] is the input width. For 32 inputs the spread is about 0.177, so a sum of 32 products
    // with unit-variance inputs again has a variance of about one.
    if (spec.kind == TensorSpec::Kind::matrix)
        return out.normal(count, 1.0f / std::sqrt(float(spec.ne[0])));
    // Each output sums over the kernel's two sides and the input channels: 3 x 3 over 8 channels
    // would be 72 inputs and a spread of about 0.118.
    if (spec.name.find("pre_encode.conv") != std::string::npos && endsWith(spec.name, ".weight"))
        return out.normal(count, 1.0f / std::sqrt(float(spec.ne[0] * spec.ne[1] * spec.ne[2])));
    // A depthwise kernel sees one channel, so its length alone counts.
    if (endsWith(spec.name, "depthwise_conv.weight"))
        return out.normal(count, 1.0f / std::sqrt(float(spec.ne[0])));
    return out.normal(count, 0.1f);
}

std::vector<float> hannWindow(int32_t length)
{
    std::vector<float> window(size_t(length), 1.0f);
    // Symmetric, with zeros at both ends: length 5 gives 0, 0.5, 1, 0.5, 0. A length of 1 keeps
    // its 1 and avoids dividing by zero.
    if (length > 1)
        for (int32_t i = 0; i < length; ++i)
            window[size_t(i)] = 0.5f - 0.5f * std::cos(2.0f * float(M_PI) * float(i) / float(length - 1));
    return window;
}

}

mlrt::ParakeetHyperParameters ParakeetTestFile::tinyParameters()
{
    mlrt::ParakeetHyperParameters p;
    p.vocabularySize = 16;
    p.audioState = 32;
    p.audioHeads = 2;
    p.audioLayers = 2;
    p.melCount = 16;
    p.fileType = 0;
    p.subsamplingChannels = 8;
    p.predictionDim = 16;
    return p;
}

std::vector<std::string> ParakeetTestFile::vocabulary() const
{
    std::vector<std::string> pieces{"<unk>", "<s>", "</s>"};
    // Every third id opens a word: 3 is U+2581 and "a", 4 is "b", 5 is "c", 6 is U+2581 and "d".
    // Letters repeat from id 29.
    for (int32_t id = 3; id < parameters.vocabularySize; ++id)
        pieces.push_back((id % 3 == 0 ? "\xE2\x96\x81" : "") + std::string(1, char('a' + (id - 3) % 26)));
    // Shortens the list when fewer than three pieces are asked for.
    pieces.resize(size_t(parameters.vocabularySize));
    return pieces;
}

bool ParakeetTestFile::write(const std::string& path) const
{
    namespace families = mlrt::ParakeetFamilies;
    // A copy, so the file type and duration count follow weightType and durations whatever
    // `parameters` says.
    mlrt::ParakeetHyperParameters p = parameters;
    p.fileType = weightType == GGML_TYPE_F16 ? 1 : 0;
    p.durationCount = int32_t(durations.size());
    GgmlFileWriter out(path, seed);
    out.uint32(0x67676d6c);
    for (const auto& [name, value] : p.values())
        out.int32(value);
    out.int32(p.melCount);
    out.int32(int32_t(p.fftBins()));
    out.floats(out.uniform(size_t(p.melCount * p.fftBins()), 0.0f, 0.02f));
    out.int32(windowLength);
    out.floats(hannWindow(windowLength));
    for (uint32_t duration : durations)
        out.uint32(duration);
    const std::vector<std::string> pieces = vocabulary();
    out.int32(int32_t(pieces.size()));
    for (const std::string& piece : pieces)
        out.text(piece);
    for (const std::string& family : {families::encoder, families::decoder, families::joint}) {
        for (const TensorSpec& spec : families::tensors(family, p)) {
            // Only matrices and tables take weightType; convolutions, norms and biases stay f32.
            const bool large = spec.kind == TensorSpec::Kind::matrix || spec.kind == TensorSpec::Kind::table;
            out.tensor(spec.name, spec.ne, large ? weightType : GGML_TYPE_F32, valuesFor(out, spec));
        }
    }
    // Kept by the published files although nothing computes with it.
    for (int32_t layer = 0; layer < p.audioLayers; ++layer)
        out.tensor("encoder.layers." + std::to_string(layer) + ".conv.batch_norm.num_batches_tracked", {}, GGML_TYPE_F32, {0.0f});
    return out.finish();
}
