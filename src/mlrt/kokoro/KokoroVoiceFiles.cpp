/*
 * Reads a Kokoro voice pack, either as raw floats or as a torch checkpoint, into one flat vector
 * of rows, and turns such a vector into JSON. Both readers check the size or shape before they
 * return, so a successful read holds exactly rowCount * width values, the layout toJson() slices
 * into rows. A separate check restricts the form of voice ids.
 */
#include "KokoroVoiceFiles.h"

#include "mlrt/RegularFile.h"
#include "mlrt/torch/TorchCheckpoint.h"

#include <nlohmann/json.hpp>

#include <bit>
#include <cstring>
#include <filesystem>

namespace mlrt {
namespace {

// 510 * 256 = 130560 values, which is 522240 bytes in the raw form.
constexpr std::size_t packValues = static_cast<std::size_t>(KokoroVoiceFiles::rowCount) * KokoroVoiceFiles::width;

Error badPack(const std::string& path, const std::string& what)
{
    return Error{Error::Code::corruptFile, path + " is not a Kokoro voice pack: " + what};
}

}

Result<std::vector<float>> KokoroVoiceFiles::readRaw(const std::string& path)
{
    static_assert(std::endian::native == std::endian::little, "raw voice files are little-endian");
    const Result<std::string> bytes = RegularFile::read(path, packValues * sizeof(float));
    if (!bytes)
        return bytes.error();
    // The size must match exactly, since the raw form has no header to tell a short or foreign
    // file by, and the copy below fills the vector from these bytes.
    if (bytes.value().size() != packValues * sizeof(float))
        return badPack(path, std::to_string(bytes.value().size()) + " bytes instead of " + std::to_string(packValues * sizeof(float)));
    std::vector<float> values(packValues);
    std::memcpy(values.data(), bytes.value().data(), bytes.value().size());
    return values;
}

Result<std::vector<float>> KokoroVoiceFiles::readTensor(const std::string& path)
{
    Result<TorchCheckpoint> checkpoint = TorchCheckpoint::open(path);
    if (!checkpoint)
        return checkpoint.error();
    const auto& tensors = checkpoint.value().tensors();
    if (tensors.size() != 1)
        return badPack(path, "it holds " + std::to_string(tensors.size()) + " tensors");
    const StoredTensor& tensor = tensors.begin()->second;
    const auto& shape = tensor.shape();
    const bool threeD = shape.size() == 3 && shape[1] == 1;
    // The rank is tested first, so front() and back() are not reached for an empty shape.
    if (!(threeD || shape.size() == 2) || shape.front() != rowCount || shape.back() != width)
        return badPack(path, "shape " + tensor.shapeText());
    return tensor.toFloat();
}

std::string KokoroVoiceFiles::toJson(const std::vector<float>& rows)
{
    nlohmann::json pack = nlohmann::json::object();
    // Whole rows only: leftover values are dropped, and an empty vector gives an empty object.
    const std::size_t count = rows.size() / width;
    for (std::size_t row = 0; row < count; ++row) {
        const auto first = rows.begin() + static_cast<std::ptrdiff_t>(row * width);
        // Row 0 is named "3" and row 509 "512". The members are sorted as text, so "10" precedes
        // "3" and readers must look rows up by name.
        pack[std::to_string(row + firstTokenCount)] = std::vector<float>(first, first + width);
    }
    return pack.dump();
}

bool KokoroVoiceFiles::isValidVoiceId(const std::string& voice)
{
    // An accepted id has 1 to 64 characters from the ASCII set below, which contains no dot, slash
    // or space.
    if (voice.empty() || voice.size() > 64)
        return false;
    for (char c : voice) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

}
