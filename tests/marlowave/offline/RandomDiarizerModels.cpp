/*
 * Writes diariser models with random but repeatable weights, plus the PLDA variance file, so that
 * tests can go through real loading and inference. For a model family it asks the library for the
 * tensor shapes, draws values for them and saves them as GGUF data. One generator passes through
 * the four families in turn, so the seed fixes the weights, and changing the order of the calls
 * alters the models.
 */
#include "RandomDiarizerModels.h"

#include "marlowave/ModelNames.h"

#include <mlrt/ConverterSupport.h>
#include <mlrt/GgufModelWriter.h>
#include <mlrt/diarisation/DiarisationFamilies.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;
namespace families = mlrt::DiarisationFamilies;

namespace {

std::vector<float> valuesFor(const mlrt::TensorSpec& spec, std::mt19937& random)
{
    // The last dimension is left out of the fan-in: ne {3, 3, 16, 32} has 4608 values and a fan-in
    // of 144, giving a spread of sqrt(2 / 144), about 0.12. This scaling keeps signals from fading
    // or exploding through ReLU layers.
    std::int64_t count = 1, fanIn = 1;
    for (std::size_t i = 0; i < spec.ne.size(); ++i) {
        count *= spec.ne[i];
        if (i + 1 < spec.ne.size())
            fanIn *= spec.ne[i];
    }
    std::vector<float> values(static_cast<std::size_t>(count));
    // Normalisation weights start at 1, which leaves the normalised signal unscaled.
    const bool normScale = spec.ne.size() == 1 && spec.name.find("norm") != std::string::npos &&
                           spec.name.find(".weight") != std::string::npos;
    if (normScale) {
        std::fill(values.begin(), values.end(), 1.0f);
        return values;
    }
    const float scale = spec.ne.size() == 1 ? 0.05f : std::sqrt(2.0f / static_cast<float>(fanIn));
    std::normal_distribution<float> normal(0.0f, scale);
    for (float& value : values)
        value = normal(random);
    if (spec.name == "classifier.bias") {
        // Replaces the first seven biases after the draw, so the tensor must hold at least seven.
        const float lean[] = {0.0f, 3.0f, 3.0f, -2.0f, -4.0f, -4.0f, -4.0f};
        std::copy(std::begin(lean), std::end(lean), values.begin());
    }
    return values;
}

void writeFamily(const std::string& family, bool variableBatch, const fs::path& folder, std::mt19937& random)
{
    const auto specs = families::tensors(family);
    mlrt::GgufModelWriter writer(families::description(family, variableBatch), specs.size() + 1);
    for (const auto& spec : specs) {
        const std::vector<float> values = valuesFor(spec, random);
        std::vector<std::uint8_t> bytes(values.size() * sizeof(float));
        std::memcpy(bytes.data(), values.data(), bytes.size());
        writer.addOwnedTensor(spec.name, GGML_TYPE_F32, spec.ne, std::move(bytes));
    }
    if (mlrt::Status written = mlrt::ConverterSupport::writeModel(writer, (folder / "coremldata.bin").string()); !written)
        throw std::runtime_error(written.error().message);
}

std::string base64(const std::vector<float>& values)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes make a 24-bit group and four characters; absent bytes count as 0 and show as
        // '='. The float 1.0 is 00 00 80 3f in little-endian order: its first three bytes give
        // AACA and the last gives Pw==.
        const std::uint32_t group = std::uint32_t(bytes[i]) << 16 | (i + 1 < bytes.size() ? std::uint32_t(bytes[i + 1]) << 8 : 0) |
                                    (i + 2 < bytes.size() ? std::uint32_t(bytes[i + 2]) : 0);
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
        text += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
    }
    return text;
}

}

void writeRandomDiarizerModels(const fs::path& modelsFolder, unsigned seed)
{
    using Names = marlowave::ModelNames::OfflineDiarizer;
    std::mt19937 random(seed);
    const fs::path offline = modelsFolder / "speaker-diarization-coreml" / Names::subdirectory;
    writeFamily(families::segmentation, true, offline / Names::segmentationFile, random);
    writeFamily(families::fbank, false, offline / Names::fbankFile, random);
    writeFamily(families::embeddingFromFbank, false, offline / Names::embeddingFile, random);
    writeFamily(families::pldaRho, true, offline / Names::pldaRhoFile, random);
    std::vector<float> psi(families::rhoSize);
    // The variances fall as 4, 2, 1.33 and so on, and stay above 0.
    for (std::size_t i = 0; i < psi.size(); ++i)
        psi[i] = 4.0f / static_cast<float>(i + 1);
    // An output stream does not create folders, so the repository folder has to exist by now; the
    // model writes come first.
    std::ofstream(modelsFolder / "speaker-diarization-coreml" / "plda-parameters.json") << R"({"tensors":{"psi":{"data_base64":")" << base64(psi) << R"("}}})";
}
