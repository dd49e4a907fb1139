/*
 * Carries a Whisper model's sizes to and from the integer keys of a GGUF file. One table of
 * fields, key names and ranges drives both keys, for writing, and read, for loading, so a size
 * added there is written and checked alike. read then tests how the sizes fit together and takes
 * the optional alignment heads, which alignedHeads resolves for each decoder layer.
 */
#include "WhisperHyperParameters.h"

namespace mlrt {

namespace {

// Ties a field, through a pointer to member, to its key and its inclusive range. Equal limits pin
// a value, as with 1500 for audioContext.
struct Bound {
    int64_t WhisperHyperParameters::*field;
    const char* key;
    int64_t lowest;
    int64_t highest;
};

// Layers stay within what one prediction graph of 8192 nodes holds.
const Bound bounds[] = {
    {&WhisperHyperParameters::vocabularySize, "whisper.n_vocab", 1, 1 << 20},
    {&WhisperHyperParameters::audioContext, "whisper.n_audio_ctx", 1500, 1500},
    {&WhisperHyperParameters::audioState, "whisper.n_audio_state", 1, 8192},
    {&WhisperHyperParameters::audioHeads, "whisper.n_audio_head", 1, 128},
    {&WhisperHyperParameters::audioLayers, "whisper.n_audio_layer", 1, 64},
    {&WhisperHyperParameters::textContext, "whisper.n_text_ctx", 1, 4096},
    {&WhisperHyperParameters::textState, "whisper.n_text_state", 1, 8192},
    {&WhisperHyperParameters::textHeads, "whisper.n_text_head", 1, 128},
    {&WhisperHyperParameters::textLayers, "whisper.n_text_layer", 1, 64},
    {&WhisperHyperParameters::melCount, "whisper.n_mels", 1, 512},
    {&WhisperHyperParameters::fftBins, "whisper.n_fft_bins", 201, 201},
    {&WhisperHyperParameters::cacheLength, "whisper.kv_cache_length", 1, 4096},
    {&WhisperHyperParameters::languageCount, "whisper.n_languages", 0, 1000},
    {&WhisperHyperParameters::firstLanguageToken, "whisper.first_language_token", 0, 1 << 20},
};

Error invalid(const std::string& message)
{
    return Error{Error::Code::invalidModel, message};
}

}

std::vector<std::pair<std::string, int64_t>> WhisperHyperParameters::keys() const
{
    std::vector<std::pair<std::string, int64_t>> result;
    for (const Bound& bound : bounds)
        result.emplace_back(bound.key, this->*bound.field);
    return result;
}

std::vector<int64_t> WhisperHyperParameters::alignedHeads(int64_t layer) const
{
    std::vector<int64_t> heads;
    if (alignmentHeads.empty()) {
        // The layer test sits in the loop condition, so a lower layer gets no heads. With 4 layers
        // of 6 heads, layers 2 and 3 each give heads 0 to 5; with 5 layers, the upper half starts
        // at 5 / 2 = 2.
        for (int64_t head = 0; layer >= textLayers / 2 && head < textHeads; ++head)
            heads.push_back(head);
        return heads;
    }
    // Pairs lie flat in the list: {2, 1, 3, 0} gives head 1 for layer 2 and head 0 for layer 3.
    for (size_t i = 0; i + 1 < alignmentHeads.size(); i += 2)
        if (alignmentHeads[i] == layer)
            heads.push_back(alignmentHeads[i + 1]);
    return heads;
}

int64_t WhisperHyperParameters::alignedHeadCount() const
{
    int64_t count = 0;
    for (int64_t layer = 0; layer < textLayers; ++layer)
        count += int64_t(alignedHeads(layer).size());
    return count;
}

Result<WhisperHyperParameters> WhisperHyperParameters::read(const GgufFile& file)
{
    WhisperHyperParameters parameters;
    for (const Bound& bound : bounds) {
        const std::optional<int64_t> value = file.integer(bound.key);
        // A missing key is an error; the defaults in the struct do not stand in for it.
        if (!value)
            return invalid(std::string("The model lacks the hyper-parameter ") + bound.key);
        if (*value < bound.lowest || *value > bound.highest)
            return invalid(std::string("The hyper-parameter ") + bound.key + " is out of range: " + std::to_string(*value));
        parameters.*bound.field = *value;
    }
    // The table's lower limit of 1 for both head counts keeps these remainders from dividing by
    // zero.
    if (parameters.audioState % parameters.audioHeads != 0 || parameters.textState % parameters.textHeads != 0)
        return invalid("The model's state is not a whole number of heads");
    if (parameters.audioState != parameters.textState)
        return invalid("The model's encoder and decoder widths differ");
    if (parameters.cacheLength > parameters.textContext)
        return invalid("The decoder's cache is longer than its text context");
    // The sum is one past the last language token, so it may equal the vocabulary size.
    if (parameters.firstLanguageToken + parameters.languageCount > parameters.vocabularySize)
        return invalid("The model's language tokens lie outside its vocabulary");
    // Without the key the list stays empty and alignedHeads falls back to the upper layers. A list
    // that is present but empty is refused.
    if (const auto heads = file.integers(alignmentHeadsKey)) {
        if (heads->empty() || heads->size() % 2 != 0)
            return invalid("The model's alignment heads are not layer and head pairs");
        // Reading i + 1 relies on the even length checked just above.
        for (size_t i = 0; i < heads->size(); i += 2)
            if ((*heads)[i] < 0 || (*heads)[i] >= parameters.textLayers || (*heads)[i + 1] < 0 || (*heads)[i + 1] >= parameters.textHeads)
                return invalid("The model names an alignment head outside its decoder");
        parameters.alignmentHeads = *heads;
    }
    return parameters;
}

}
