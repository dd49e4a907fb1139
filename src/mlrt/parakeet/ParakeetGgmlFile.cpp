/*
 * Parses a ggml model file through one cursor that moves forward over the mapped bytes. Each
 * section starts where the previous one ended, so the order of the reads in open is the file
 * format itself and cannot be changed. Settings are validated before any size or count is derived
 * from them. The filterbank and window are recorded as offsets into the mapping, while durations
 * and vocabulary are copied out. The first section that fails ends the parse with an error naming
 * the path.
 */
#include "ParakeetGgmlFile.h"

#include "ParakeetFamilies.h"

#include "mlrt/ByteCursor.h"
#include "mlrt/GgmlTensorRecords.h"

namespace mlrt {

namespace {

constexpr uint32_t ggmlMagic = 0x67676d6c;
constexpr uint32_t maxDuration = 1 << 16;
// Bounds the length prefix of a piece, so that a damaged 32-bit length cannot ask for gigabytes.
constexpr uint32_t maxPieceLength = 1 << 16;

Error corrupt(const std::string& path, const std::string& what)
{
    return Error{Error::Code::corruptFile, path + " is not a usable Parakeet model: " + what};
}

// An f32 block of the header kept as a tensor over its bytes in the file.
bool readFloatBlock(ByteCursor& in, GgufTensor& block, const std::string& name, std::vector<int64_t> ne)
{
    block.name = name;
    block.type = GGML_TYPE_F32;
    block.ne = std::move(ne);
    // The callers have bounded the extents by now. The largest filterbank is 4097 bins by 512
    // mels, or 8390656 bytes, far from overflowing the product.
    uint64_t elements = 1;
    for (int64_t extent : block.ne)
        elements *= uint64_t(extent);
    block.bytes = size_t(elements * sizeof(float));
    // The offset has to be taken before the skip moves the cursor past the block.
    block.fileOffset = in.position();
    return in.skip(block.bytes);
}

std::optional<std::string> readVocabulary(ByteCursor& in, int32_t expected, std::vector<std::string>& vocabulary)
{
    int32_t count = 0;
    if (!in.read(count))
        return "its vocabulary is truncated";
    // The expected count has passed the settings check, so equality also keeps a negative or huge
    // count away from the resize below.
    if (count != expected)
        return "its vocabulary holds " + std::to_string(count) + " pieces where its settings say " + std::to_string(expected);
    vocabulary.resize(size_t(count));
    for (std::string& piece : vocabulary) {
        uint32_t length = 0;
        // The order of the tests matters: the length is bounded before it is used to read bytes.
        if (!in.read(length) || length > maxPieceLength || !in.readBytes(piece, length))
            return "its vocabulary is truncated";
    }
    return std::nullopt;
}

}

Result<ParakeetGgmlFile> ParakeetGgmlFile::open(const std::string& path)
{
    Result<MappedFile> mapped = MappedFile::open(path);
    if (!mapped)
        return mapped.error();
    ParakeetGgmlFile file;
    file.m_file = mapped.value();
    // The cursor runs over the mapping that file now holds, so the assignment above has to come
    // first.
    ByteCursor in(file.m_file.data(), file.m_file.size());
    uint32_t magic = 0;
    if (!in.read(magic) || magic != ggmlMagic)
        return corrupt(path, "it does not start with the ggml magic");
    int32_t values[ParakeetHyperParameters::settingCount] = {};
    for (int32_t& value : values)
        if (!in.read(value))
            return corrupt(path, "its settings are truncated");
    file.m_parameters = ParakeetHyperParameters::fromValues(values);
    const ParakeetHyperParameters& p = file.m_parameters;
    // From here on the settings can be used as sizes and loop counts.
    if (std::optional<std::string> problem = p.problem())
        return corrupt(path, *problem);

    int32_t mels = 0;
    int32_t bins = 0;
    // The block repeats both of its extents, and they must agree with the settings: an FFT size of
    // 512 calls for 257 bins.
    if (!in.read(mels) || !in.read(bins) || mels != p.melCount || bins != p.fftBins())
        return corrupt(path, "its filterbank does not match its mel count and FFT size");
    if (!readFloatBlock(in, file.m_filters, ParakeetFamilies::melFiltersTensor, {bins, mels}))
        return corrupt(path, "its filterbank is truncated");
    int32_t windowLength = 0;
    // The window may be shorter than the FFT but not longer, and it needs at least one value.
    if (!in.read(windowLength) || windowLength < 1 || windowLength > p.fftSize)
        return corrupt(path, "its window does not fit its FFT size");
    if (!readFloatBlock(in, file.m_window, ParakeetFamilies::windowTensor, {windowLength}))
        return corrupt(path, "its window is truncated");

    file.m_durations.resize(size_t(p.durationCount));
    for (uint32_t& duration : file.m_durations)
        if (!in.read(duration) || duration > maxDuration)
            return corrupt(path, "its TDT durations are truncated or out of range");
    if (std::optional<std::string> problem = readVocabulary(in, p.vocabularySize, file.m_vocabulary))
        return corrupt(path, *problem);
    if (std::optional<std::string> problem = readGgmlTensorRecords(in, file.m_tensors))
        return corrupt(path, *problem);
    return file;
}

const GgufTensor* ParakeetGgmlFile::tensor(const std::string& name) const
{
    // A linear search in which the first of several equal names wins. The filterbank and window
    // are kept outside this list. The pointer refers into this object's vector and is valid only
    // as long as that is.
    for (const GgufTensor& tensor : m_tensors)
        if (tensor.name == name)
            return &tensor;
    return nullptr;
}

}
