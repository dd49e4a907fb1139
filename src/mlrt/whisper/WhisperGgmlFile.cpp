/*
 * Parses a whisper.cpp model file front to back with one cursor over the mapped bytes: magic,
 * hyper-parameters, mel filters, vocabulary, then tensor records. Each section starts where the
 * one before it ends, so every step must consume exactly its own bytes. open returns at the first
 * read or check that fails. The mapping moves into the result because the tensor records refer to
 * it by offset.
 */
#include "WhisperGgmlFile.h"

#include "mlrt/ByteCursor.h"
#include "mlrt/GgmlTensorRecords.h"

namespace mlrt {

namespace {

constexpr uint32_t ggmlMagic = 0x67676d6c;
constexpr int32_t maxVocabulary = 1 << 20;

Error corrupt(const std::string& path, const std::string& what)
{
    return Error{Error::Code::corruptFile, path + " is not a usable whisper.cpp model: " + what};
}

// The values are known only by their position. fftBins, cacheLength and the language fields are
// not among them and keep their defaults.
bool readParameters(ByteCursor& in, WhisperHyperParameters& p)
{
    int32_t values[11] = {}; // the last is the weight type, which each tensor states again
    for (int32_t& value : values)
        if (!in.read(value))
            return false;
    p.vocabularySize = values[0];
    p.audioContext = values[1];
    p.audioState = values[2];
    p.audioHeads = values[3];
    p.audioLayers = values[4];
    p.textContext = values[5];
    p.textState = values[6];
    p.textHeads = values[7];
    p.textLayers = values[8];
    p.melCount = values[9];
    return true;
}

// Whisper's own sizes, checked the way the loader will check the converted files.
std::optional<std::string> checkParameters(const WhisperHyperParameters& p)
{
    // Zero must be refused here, before the remainders below divide by the head counts.
    const int64_t sizes[] = {p.audioState, p.audioHeads, p.audioLayers, p.textState, p.textHeads, p.textLayers, p.melCount};
    for (int64_t size : sizes)
        if (size <= 0 || size > 8192)
            return "a hyper-parameter is out of range";
    if (p.vocabularySize < 51864 || p.vocabularySize > 51866)
        return "its vocabulary size " + std::to_string(p.vocabularySize) + " is not Whisper's";
    // The lower limit of 224 equals the default cacheLength, which WhisperHyperParameters::read
    // does not allow to exceed the text context.
    if (p.audioContext != 1500 || p.textContext < 224 || p.textContext > 4096)
        return "its context sizes are not Whisper's";
    if (p.audioState % p.audioHeads != 0 || p.textState % p.textHeads != 0 || p.audioState != p.textState)
        return "its widths and heads do not fit together";
    return std::nullopt;
}


}

Result<WhisperGgmlFile> WhisperGgmlFile::open(const std::string& path)
{
    Result<MappedFile> mapped = MappedFile::open(path);
    if (!mapped)
        return mapped.error();
    WhisperGgmlFile file;
    file.m_file = mapped.value();
    ByteCursor in(file.m_file.data(), file.m_file.size());
    uint32_t magic = 0;
    if (!in.read(magic) || magic != ggmlMagic)
        return corrupt(path, "it does not start with the ggml magic");
    if (!readParameters(in, file.m_parameters))
        return corrupt(path, "its header is truncated");
    if (std::optional<std::string> problem = checkParameters(file.m_parameters))
        return corrupt(path, *problem);

    int32_t melCount = 0;
    int32_t bins = 0;
    if (!in.read(melCount) || !in.read(bins) || melCount != file.m_parameters.melCount || bins != 201)
        return corrupt(path, "its mel filters do not match its mel count");
    // Both factors are checked by now, so a damaged file can ask for at most 8192 * 201 = 1646592
    // floats.
    file.m_filters.resize(size_t(melCount) * size_t(bins));
    for (float& value : file.m_filters)
        if (!in.read(value))
            return corrupt(path, "its mel filters are truncated");

    int32_t words = 0;
    // The count is limited before the resize below, so a malformed one cannot cause a huge
    // allocation.
    if (!in.read(words) || words < 0 || words > maxVocabulary || words > file.m_parameters.vocabularySize)
        return corrupt(path, "its vocabulary is malformed");
    file.m_vocabulary.resize(size_t(words));
    for (std::string& word : file.m_vocabulary) {
        uint32_t length = 0;
        if (!in.read(length) || !in.readBytes(word, length))
            return corrupt(path, "its vocabulary is truncated");
    }

    if (std::optional<std::string> problem = readGgmlTensorRecords(in, file.m_tensors))
        return corrupt(path, *problem);
    return file;
}

}
