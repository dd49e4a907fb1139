/*
 * Converts a PyTorch segmentation checkpoint into a GGUF model. convert reads the state dict,
 * computes the first layer's band-pass filters from their learned cutoffs, and then has the three
 * add functions copy the convolution, LSTM and linear weights under new names. Every step returns
 * its error at once, and the file is written only after all tensors have been added.
 */
#include "SegmentationConverter.h"

#include "CheckpointTensors.h"
#include "DiarisationFamilies.h"
#include "LicensedSource.h"
#include "StateDict.h"

#include "mlrt/ConverterSupport.h"

#include <algorithm>
#include <cmath>

namespace mlrt::SegmentationConverter {

namespace {

using namespace DiarisationFamilies;

// Cutoffs are in hertz; 8000 is half of a 16 kHz sample rate.
constexpr double minLowHz = 50.0;
constexpr double minBandHz = 50.0;
constexpr double nyquist = 8000.0;

// Cosine (even) filters for the first half, sine (odd) ones for the second, each [width] values.
Result<std::vector<float>> sincFilters(const CheckpointTensors& tensors)
{
    // The constant needs its qualifier because the function of the same name hides it here.
    const int64_t pairs = DiarisationFamilies::sincFilters / 2;
    const int64_t half = sincWidth / 2;
    const std::string prefix = "sincnet.conv1d.0.filterbank.";
    Result<std::vector<float>> lowHz = tensors.take(prefix + "low_hz_", {pairs, 1});
    Result<std::vector<float>> bandHz = tensors.take(prefix + "band_hz_", {pairs, 1});
    Result<std::vector<float>> times = tensors.take(prefix + "n_", {1, half});
    Result<std::vector<float>> window = tensors.take(prefix + "window_", {half});
    for (const auto* part : {&lowHz, &bandHz, &times, &window})
        if (!*part)
            return part->error();
    std::vector<float> filters(size_t(DiarisationFamilies::sincFilters * sincWidth));
    for (int64_t f = 0; f < pairs; ++f) {
        // Learned values may be negative, so their magnitude is added to the minimum. Stored
        // values of -30 and 100 give low = 50 + 30 = 80, high = 80 + 50 + 100 = 230 and band =
        // 150.
        const double low = minLowHz + std::abs(double(lowHz.value()[size_t(f)]));
        const double high = std::clamp(low + minBandHz + std::abs(double(bandHz.value()[size_t(f)])), minLowHz, nyquist);
        const double band = high - low;
        float* even = filters.data() + f * sincWidth;
        float* odd = filters.data() + (f + pairs) * sincWidth;
        for (int64_t k = 0; k < half; ++k) {
            // n_ holds only the points before the centre. It is multiplied by hertz to give an
            // angle, so it must already include the factor 2 pi over the sample rate, and it must
            // not be zero because it divides below.
            const double n = times.value()[size_t(k)];
            const double w = window.value()[size_t(k)];
            const double cosine = (std::sin(high * n) - std::sin(low * n)) / (n / 2) * w / (2 * band);
            const double sine = (std::cos(low * n) - std::cos(high * n)) / (n / 2) * w / (2 * band);
            // Only the left half is computed; the right half mirrors it, with the sign flipped for
            // the sine filter. For a width of 5, k = 0 and 1 also fill 4 and 3, leaving 2 as the
            // centre.
            even[k] = float(cosine);
            even[sincWidth - 1 - k] = float(cosine);
            odd[k] = float(sine);
            odd[sincWidth - 1 - k] = float(-sine);
        }
        // At n = 0 the cosine formula is 0 / 0. Its limit is 2 * band, which the scaling by 2 *
        // band turns into 1, while an odd filter has to be 0 there.
        even[half] = float(2 * band / (2 * band));
        odd[half] = 0.0f;
    }
    return filters;
}

Status addLstm(GgufModelWriter& writer, const CheckpointTensors& tensors)
{
    for (int64_t layer = 0; layer < lstmLayers; ++layer) {
        // Later layers read both directions of the layer before, hence twice the hidden size.
        const int64_t in = layer == 0 ? convChannels : 2 * lstmHidden;
        for (const bool backward : {false, true}) {
            const std::string suffix = "_l" + std::to_string(layer) + (backward ? "_reverse" : "");
            const std::string target = "lstm." + std::to_string(layer) + (backward ? ".backward" : ".forward");
            // Target shapes are the checkpoint's in reverse, since ggml names the fastest-varying
            // dimension first.
            if (Status s = tensors.copy(writer, "lstm.weight_ih" + suffix, {4 * lstmHidden, in}, target + ".input", {in, 4 * lstmHidden}); !s)
                return s;
            // Stored with the hidden dimension first, whereas LstmRecurrence::compute takes these
            // weights by rows, [4 hidden, hidden], so they must be rearranged before they reach
            // it.
            if (Status s = tensors.copy(writer, "lstm.weight_hh" + suffix, {4 * lstmHidden, lstmHidden}, target + ".recurrent",
                                        {lstmHidden, 4 * lstmHidden});
                !s)
                return s;
            Result<std::vector<float>> inputBias = tensors.take("lstm.bias_ih" + suffix, {4 * lstmHidden});
            Result<std::vector<float>> recurrentBias = tensors.take("lstm.bias_hh" + suffix, {4 * lstmHidden});
            if (!inputBias)
                return inputBias.error();
            if (!recurrentBias)
                return recurrentBias.error();
            // PyTorch keeps two biases that are both simply added to the same gates, so one sum
            // replaces them: 0.25 and 0.5 become 0.75. The step kernel expects it to be part of
            // the projected input.
            std::vector<float> bias = inputBias.value();
            for (size_t i = 0; i < bias.size(); ++i)
                bias[i] += recurrentBias.value()[i];
            CheckpointTensors::add(writer, target + ".bias", {4 * lstmHidden}, bias);
        }
    }
    return {};
}

Status addConvolutions(GgufModelWriter& writer, const CheckpointTensors& tensors)
{
    const int64_t normSizes[] = {DiarisationFamilies::sincFilters, convChannels, convChannels};
    for (int i = 0; i < 3; ++i) {
        const std::string norm = "sincnet.norm1d." + std::to_string(i);
        const std::string target = "norm." + std::to_string(i);
        if (Status s = tensors.copy(writer, norm + ".weight", {normSizes[i]}, target + ".weight", {normSizes[i]}); !s)
            return s;
        if (Status s = tensors.copy(writer, norm + ".bias", {normSizes[i]}, target + ".bias", {normSizes[i]}); !s)
            return s;
        // Layer 0 has a norm but no stored convolution weights; its filters come from sincFilters
        // and are added by convert.
        if (i == 0)
            continue;
        const std::string conv = "sincnet.conv1d." + std::to_string(i);
        const std::string convTarget = "conv." + std::to_string(i);
        // A convolution has as many input channels as the norm before it: the sinc filters for
        // layer 1, convChannels for layer 2.
        const int64_t in = normSizes[i - 1];
        if (Status s = tensors.copy(writer, conv + ".weight", {convChannels, in, convWidth}, convTarget + ".weight",
                                    {convWidth, in, convChannels});
            !s)
            return s;
        if (Status s = tensors.copy(writer, conv + ".bias", {convChannels}, convTarget + ".bias", {convChannels}); !s)
            return s;
    }
    if (Status s = tensors.copy(writer, "sincnet.wav_norm1d.weight", {1}, "wav_norm.weight", {1}); !s)
        return s;
    return tensors.copy(writer, "sincnet.wav_norm1d.bias", {1}, "wav_norm.bias", {1});
}

Status addLinear(GgufModelWriter& writer, const CheckpointTensors& tensors)
{
    for (int64_t i = 0; i < linearLayers; ++i) {
        const std::string name = "linear." + std::to_string(i);
        // The first linear layer reads the joined forward and backward LSTM outputs.
        const int64_t in = i == 0 ? 2 * lstmHidden : linearSize;
        if (Status s = tensors.copy(writer, name + ".weight", {linearSize, in}, name + ".weight", {in, linearSize}); !s)
            return s;
        if (Status s = tensors.copy(writer, name + ".bias", {linearSize}, name + ".bias", {linearSize}); !s)
            return s;
    }
    if (Status s = tensors.copy(writer, "classifier.weight", {powersetClasses, linearSize}, "classifier.weight",
                                {linearSize, powersetClasses});
        !s)
        return s;
    return tensors.copy(writer, "classifier.bias", {powersetClasses}, "classifier.bias", {powersetClasses});
}

}

Status convert(const std::string& checkpoint, const std::string& folder, bool variableBatch)
{
    Result<CheckpointTensors> tensors = StateDict::read(checkpoint);
    if (!tensors)
        return tensors.error();
    Result<LicensedSource> source = LicensedSource::of({checkpoint}, "MIT");
    if (!source)
        return source.error();
    // The writer is given the tensor count up front, so a tensor added or dropped below needs the
    // same change in DiarisationFamilies::tensors.
    const std::vector<TensorSpec> specs = DiarisationFamilies::tensors(segmentation);
    GgufModelWriter writer(DiarisationFamilies::description(segmentation, variableBatch), specs.size());
    source.value().addTo(writer);
    Result<std::vector<float>> filters = sincFilters(tensors.value());
    if (!filters)
        return filters.error();
    // The filters lie one after another, sincWidth values each, with a single input channel for
    // the mono waveform.
    CheckpointTensors::add(writer, "sinc.filters", {sincWidth, 1, DiarisationFamilies::sincFilters}, filters.value());
    for (auto add : {addConvolutions, addLstm, addLinear})
        if (Status added = add(writer, tensors.value()); !added)
            return added;
    return ConverterSupport::writeModel(writer, folder + "/coremldata.bin");
}

}
