/*
 * Drives the reading, writing and checking of the settings from a single table that ties each
 * field to its file name and range. The raw ggml header comes in through fromValues, which checks
 * nothing, so its caller has to ask problem afterwards. GGUF metadata comes in through read, which
 * does its own checking. Going the other way, values lists the settings in table order and keys
 * adds the metadata prefix to them.
 */
#include "ParakeetHyperParameters.h"

namespace mlrt {

namespace {

// One row of the table. The member pointer lets a loop reach a different field of any instance,
// and both bounds are inclusive.
struct Setting {
    int32_t ParakeetHyperParameters::*field;
    const char* name;
    int32_t lowest;
    int32_t highest;
};

// File order. The bounds keep every derived size of the graphs well inside 32-bit ggml extents.
const Setting settings[ParakeetHyperParameters::settingCount] = {
    {&ParakeetHyperParameters::vocabularySize, "n_vocab", 1, 1 << 20},
    {&ParakeetHyperParameters::audioContext, "n_audio_ctx", 0, 1 << 24},
    {&ParakeetHyperParameters::audioState, "n_audio_state", 1, 8192},
    {&ParakeetHyperParameters::audioHeads, "n_audio_head", 1, 128},
    {&ParakeetHyperParameters::audioLayers, "n_audio_layer", 1, 128},
    {&ParakeetHyperParameters::melCount, "n_mels", 8, 512},
    {&ParakeetHyperParameters::fileType, "ftype", 0, 1 << 20},
    {&ParakeetHyperParameters::fftSize, "n_fft", 2, 8192},
    {&ParakeetHyperParameters::subsamplingFactor, "subsampling_factor", 8, 8},
    {&ParakeetHyperParameters::subsamplingChannels, "n_subsampling_channels", 1, 4096},
    {&ParakeetHyperParameters::convKernel, "n_conv_kernel", 1, 255},
    {&ParakeetHyperParameters::predictionDim, "n_pred_dim", 1, 8192},
    {&ParakeetHyperParameters::predictionLayers, "n_pred_layers", 1, 16},
    {&ParakeetHyperParameters::durationCount, "n_tdt_durations", 1, 64},
    {&ParakeetHyperParameters::maxSymbols, "n_max_tokens", 0, 1 << 16},
};

const std::string keyPrefix = "parakeet.";

}

std::vector<std::pair<std::string, int32_t>> ParakeetHyperParameters::values() const
{
    std::vector<std::pair<std::string, int32_t>> result;
    // The table's order becomes the order of the result, so moving a row changes both this list
    // and the meaning of fromValues.
    for (const Setting& setting : settings)
        result.emplace_back(setting.name, this->*setting.field);
    return result;
}

// The parameter is a reference to an array of exactly settingCount values, so an array of another
// length does not compile.
ParakeetHyperParameters ParakeetHyperParameters::fromValues(const int32_t (&values)[settingCount])
{
    ParakeetHyperParameters parameters;
    for (int i = 0; i < settingCount; ++i)
        parameters.*settings[i].field = values[i];
    return parameters;
}

std::optional<std::string> ParakeetHyperParameters::problem() const
{
    // The ranges come first because the remainders below divide by settings whose lower bounds
    // rule out zero.
    for (const Setting& setting : settings) {
        const int32_t value = this->*setting.field;
        if (value < setting.lowest || value > setting.highest)
            return std::string("the setting ") + setting.name + " is out of range: " + std::to_string(value);
    }
    // headDim divides these two as integers. A width of 1024 with 8 heads gives 128 each, while 6
    // heads would leave 4 over and are refused.
    if (audioState % audioHeads != 0)
        return "its encoder width is not a whole number of heads";
    // The table fixes the factor at 8, so 128 mels pass and 100, which leave 4 over, do not.
    if (melCount % subsamplingFactor != 0)
        return "its mel count does not divide by the subsampling factor";
    if (fftSize % 2 != 0)
        return "its FFT size is odd";
    // An odd kernel has as many taps before its middle as after it: 9 has four on each side.
    if (convKernel % 2 == 0)
        return "its convolution kernel has no centre";
    return std::nullopt;
}

std::vector<std::pair<std::string, int64_t>> ParakeetHyperParameters::keys() const
{
    std::vector<std::pair<std::string, int64_t>> result;
    for (const auto& [name, value] : values())
        result.emplace_back(keyPrefix + name, value);
    return result;
}

Result<ParakeetHyperParameters> ParakeetHyperParameters::read(const GgufFile& file)
{
    ParakeetHyperParameters parameters;
    for (const Setting& setting : settings) {
        const std::optional<int64_t> value = file.integer(keyPrefix + setting.name);
        // A missing key is an error, and the struct's default is not used in its place.
        if (!value)
            return Error{Error::Code::invalidModel, "The model lacks the setting " + keyPrefix + setting.name};
        // The comparison is made in 64 bits, before the cast below. Cast first, 4294967304 would
        // turn into 8 and could pass.
        if (*value < setting.lowest || *value > setting.highest)
            return Error{Error::Code::invalidModel,
                         "The setting " + keyPrefix + setting.name + " is out of range: " + std::to_string(*value)};
        parameters.*setting.field = int32_t(*value);
    }
    // Each range has been tested already, so what this adds is the rules between settings.
    if (std::optional<std::string> problem = parameters.problem())
        return Error{Error::Code::invalidModel, "The model's settings do not fit together: " + *problem};
    return parameters;
}

}
