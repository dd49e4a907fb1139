/*
 * Builds a tiny model file and hands back its bytes. It fills in small hyperparameters, asks
 * WhisperFamilies which tensors they call for, writes keys and tensors to a temporary file, then
 * reads that file back and deletes it. The work is done on the first call; later calls get a copy
 * of the kept string.
 */
#include "TinyModel.h"

#include "mlrt/GgufModelWriter.h"
#include "mlrt/whisper/WhisperFamilies.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

using namespace mlrt;

std::string tinyModelBytes()
{
    static const std::string bytes = [] {
        WhisperHyperParameters p;
        p.vocabularySize = 51865;
        p.audioState = p.textState = 64;
        p.audioHeads = p.textHeads = 2;
        p.audioLayers = 2;
        p.textLayers = 3;
        p.languageCount = 99;
        p.firstLanguageToken = 50259;
        const auto specs = WhisperFamilies::tensors(WhisperFamilies::contextPrefill, p);
        GgufModelWriter writer(WhisperFamilies::description(WhisperFamilies::contextPrefill, p), specs.size());
        for (const auto& [key, value] : p.keys())
            writer.setInteger(key, value);
        for (const TensorSpec& spec : specs) {
            size_t count = 1;
            for (int64_t n : spec.ne)
                count *= static_cast<size_t>(n);
            // A half float takes two bytes, and the vector starts as zeros: a 64 by 64 tensor has
            // 4096 elements and gets 8192 zero bytes.
            writer.addOwnedTensor(spec.name, GGML_TYPE_F16, spec.ne, std::vector<uint8_t>(count * 2));
        }
        // The process id keeps test processes running side by side from sharing one file.
        const std::string path = (std::filesystem::temp_directory_path() / "marlowave-tiny-model.bin").string() +
                                 std::to_string(::getpid());
        if (!writer.write(path))
            throw std::runtime_error("could not write the tiny model");
        std::ifstream in(path, std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), {});
        std::filesystem::remove(path);
        return data;
    }();
    return bytes;
}
