/*
 * Reads a Silero VAD file in ggml's format from a mapping, front to back: magic, model type,
 * version, window and encoder sizes, LSTM and final layer sizes, then the tensor records. The
 * format has no offsets to these header fields, so the reads must keep this order. Each value is
 * checked before it is used, and the first bad one ends the parse with a corruptFile error.
 */
#include "SileroVadGgmlFile.h"

#include "mlrt/ByteCursor.h"
#include "mlrt/GgmlTensorRecords.h"

namespace mlrt {

namespace {

constexpr uint32_t ggmlMagic = 0x67676d6c;
constexpr int32_t maxTypeLength = 256;
constexpr int32_t maxLayers = 16;
constexpr int32_t maxSize = 1 << 16;

Error corrupt(const std::string& path, const std::string& what)
{
    return Error{Error::Code::corruptFile, path + " is not a usable Silero VAD model: " + what};
}

// Accepts 1 to 65536; zero, a negative value or a truncated file gives false.
bool readSize(ByteCursor& in, int32_t& value)
{
    return in.read(value) && value > 0 && value <= maxSize;
}

}

Result<SileroVadGgmlFile> SileroVadGgmlFile::open(const std::string& path)
{
    Result<MappedFile> mapped = MappedFile::open(path);
    if (!mapped)
        return mapped.error();
    SileroVadGgmlFile file;
    file.m_file = mapped.value();
    ByteCursor in(file.m_file.data(), file.m_file.size());
    uint32_t magic = 0;
    if (!in.read(magic) || magic != ggmlMagic)
        return corrupt(path, "it does not start with the ggml magic");
    int32_t typeLength = 0;
    // The sign is checked before the cast, which would turn -1 into a huge length. A length of
    // zero passes and leaves the type empty.
    if (!in.read(typeLength) || typeLength < 0 || typeLength > maxTypeLength || !in.readBytes(file.m_type, uint64_t(typeLength)))
        return corrupt(path, "its model type is malformed");
    // Parts may be zero, which readSize would refuse: 6, 2, 0 becomes "6.2.0".
    int32_t version[3] = {};
    for (int32_t& part : version)
        if (!in.read(part) || part < 0 || part > maxSize)
            return corrupt(path, "its version is malformed");
    file.m_version = std::to_string(version[0]) + "." + std::to_string(version[1]) + "." + std::to_string(version[2]);
    int32_t layers = 0;
    // The layer count is bounded before it sizes m_layers, so a corrupt count cannot ask for a
    // huge allocation.
    if (!readSize(in, file.m_window) || !readSize(in, file.m_context) || !in.read(layers) || layers < 1 || layers > maxLayers)
        return corrupt(path, "its sizes are truncated or out of range");
    file.m_layers.resize(size_t(layers));
    for (EncoderLayer& layer : file.m_layers)
        if (!readSize(in, layer.inputChannels) || !readSize(in, layer.outputChannels) || !readSize(in, layer.kernel))
            return corrupt(path, "its encoder sizes are truncated or out of range");
    if (!readSize(in, file.m_lstmInput) || !readSize(in, file.m_lstmHidden) || !readSize(in, file.m_finalInputs) ||
        !readSize(in, file.m_finalOutputs))
        return corrupt(path, "its sizes are truncated or out of range");
    // The cursor now stands just past the header, where the records begin; a returned string is
    // the reason they were refused.
    if (std::optional<std::string> problem = readGgmlTensorRecords(in, file.m_tensors))
        return corrupt(path, *problem);
    return file;
}

}
