/*
 * Writes a small voice-detection model: a header with the version and layer sizes, then the STFT
 * basis, four encoder convolutions, the recurrent layer and the final layer. The basis is computed
 * exactly and the other weights are random, apart from the final bias. The sizes in the header and
 * the tensor shapes must agree, so change them together.
 */
#include "SileroVadTestFile.h"

#include "GgmlFileWriter.h"

#include <cmath>

namespace {

constexpr int64_t fftSize = 256;
// A real signal of 256 samples has 129 distinct frequencies, 0 to 128.
constexpr int64_t bins = fftSize / 2 + 1;

// Rows 0..128 the real and 129..257 the imaginary parts of a Hann-windowed DFT, as the model's buffer holds them.
std::vector<float> stftBasis()
{
    std::vector<float> basis(size_t(fftSize * 2 * bins));
    for (int64_t k = 0; k < bins; ++k) {
        for (int64_t n = 0; n < fftSize; ++n) {
            // The periodic window, divided by the size and not the size less one: 0 at n = 0 and 1
            // at n = 128.
            const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(n) / double(fftSize));
            const double angle = 2.0 * M_PI * double(k * n) / double(fftSize);
            basis[size_t(k * fftSize + n)] = float(window * std::cos(angle));
            // The minus sign is that of the forward transform. For k = 1 this is row 130, starting
            // at value 33280.
            basis[size_t((k + bins) * fftSize + n)] = float(-window * std::sin(angle));
        }
    }
    return basis;
}

}

bool SileroVadTestFile::write(const std::string& path) const
{
    GgmlFileWriter out(path, seed);
    out.uint32(0x67676d6c);
    out.text("silero-16k");
    for (int32_t part : version)
        out.int32(part);
    out.int32(512); // window
    out.int32(64);  // context
    // Inputs, outputs and kernel length. The first input is the number of bins, and each layer's
    // outputs are the next one's inputs.
    const int32_t layers[4][3] = {{129, 128, 3}, {128, 64, 3}, {64, 64, 3}, {64, 128, 3}};
    out.int32(4);
    for (const auto& layer : layers)
        for (int32_t value : layer)
            out.int32(value);
    for (int32_t size : {128, 128, 128, 1})
        out.int32(size);

    out.tensor("_model.stft.forward_basis_buffer", {fftSize, 1, 2 * bins}, GGML_TYPE_F16, stftBasis());
    for (int i = 0; i < 4; ++i) {
        const int64_t in = layers[i][0];
        const int64_t outputs = layers[i][1];
        const std::string prefix = "_model.encoder." + std::to_string(i) + ".reparam_conv.";
        // Scaled by the inputs of one output: 3 x 129 = 387 in the first layer, a spread of about
        // 0.051.
        out.tensor(prefix + "weight", {3, in, outputs}, GGML_TYPE_F16, out.normal(size_t(3 * in * outputs), 1.0f / std::sqrt(3.0f * float(in))));
        out.tensor(prefix + "bias", {outputs}, GGML_TYPE_F32, out.normal(size_t(outputs), 0.1f));
    }
    // 512 is four times 128, one block for each of the LSTM's three gates and its cell candidate.
    for (const char* name : {"_model.decoder.rnn.weight_ih", "_model.decoder.rnn.weight_hh"})
        out.tensor(name, {128, 512}, GGML_TYPE_F32, out.normal(128 * 512, 1.0f / std::sqrt(128.0f)));
    for (const char* name : {"_model.decoder.rnn.bias_ih", "_model.decoder.rnn.bias_hh"})
        out.tensor(name, {512}, GGML_TYPE_F32, out.normal(512, 0.1f));
    // The published file squeezes the final layer: its weight to one dimension, its bias to a scalar.
    out.tensor("_model.decoder.decoder.2.weight", {128}, GGML_TYPE_F16, out.normal(128, 0.3f));
    // Not drawn at random, so changing finalBias leaves all other values as they are.
    out.tensor("_model.decoder.decoder.2.bias", {}, GGML_TYPE_F32, {finalBias});
    return out.finish();
}
