/*
 * Runs the spectrogram as a graph of three custom nodes: pad the audio, compute log-mel frames,
 * then clamp and scale them. build() wires the nodes into a workspace, which the pool obtains
 * through the callback given in the constructor, and predict() hands that pool to a shared helper.
 * The frame node reaches the lookup tables through a pointer to this object, which must therefore
 * stay at its address while a graph exists.
 */
#include "MelSpectrogramFamily.h"

#include "mlrt/SingleArrayPrediction.h"

#include <algorithm>

namespace mlrt {

MelSpectrogramFamily::MelSpectrogramFamily(WhisperHyperParameters parameters, ModelDescription description,
                                           std::shared_ptr<Weights> weights, int threads)
    : m_parameters(parameters), m_description(std::move(description)), m_weights(std::move(weights)), m_threads(threads),
      m_pool([this] { return build(); })
{
}

// One padded copy of the audio in the workspace, which every thread's frames read.
void MelSpectrogramFamily::padAudio(ggml_tensor* dst, int ith, int, void*)
{
    if (ith != 0)
        return;
    const ggml_tensor* audio = dst->src[0];
    MelFrames::pad(static_cast<const float*>(audio->data), audio->ne[0], static_cast<float*>(dst->data));
}

// Each thread takes every nth frame: Hann window, FFT, power, mel filters, log10.
void MelSpectrogramFamily::computeFrames(ggml_tensor* dst, int ith, int nth, void* userdata)
{
    const auto* family = static_cast<const MelSpectrogramFamily*>(userdata);
    const auto* padded = static_cast<const float*>(dst->src[0]->data);
    const ggml_tensor* filters = dst->src[1];
    const int64_t frames = dst->ne[0];
    const int64_t mels = dst->ne[1];
    // These buffers are local to the call, so each thread works in its own.
    std::vector<float> values(static_cast<size_t>(mels));
    std::vector<float> in;
    std::vector<float> spectrum;
    auto* out = static_cast<float*>(dst->data);
    for (int64_t i = ith; i < frames; i += nth) {
        family->m_frames.frame(padded, i, static_cast<const float*>(filters->data), mels, values.data(), in, spectrum);
        // The output keeps frames innermost, so one frame's values land `frames` elements apart,
        // and threads never write the same element.
        for (int64_t m = 0; m < mels; ++m)
            out[m * frames + i] = values[size_t(m)];
    }
}

// Clamps to 8 below the peak (frames past the audio's end count as 1e-10 energy) and scales to about [-1, 1].
void MelSpectrogramFamily::normalise(ggml_tensor* dst, int ith, int, void*)
{
    if (ith != 0)
        return;
    const ggml_tensor* frames = dst->src[0];
    const auto* in = static_cast<const float*>(frames->data);
    const int64_t inFrames = frames->ne[0];
    // Silence shows the floor at work: every value is -10, the peak stays -10, the clamp at -18
    // changes nothing and the result is (-10 + 4) / 4 = -1.5.
    double peak = -10.0;
    for (int64_t i = 0; i < ggml_nelements(frames); ++i)
        peak = std::max(peak, double(in[i]));
    peak -= 8.0;
    auto* out = static_cast<float*>(dst->data);
    // Input and output rows differ in length, hence the two strides: the input's surplus frames
    // count towards the peak but are not copied. With a peak of 0 the values kept run from -8 to 0
    // and come out between -1 and 1.
    for (int64_t m = 0; m < dst->ne[1]; ++m) {
        for (int64_t t = 0; t < dst->ne[0]; ++t) {
            float value = in[m * inFrames + t];
            if (value < peak)
                value = float(peak);
            out[m * dst->ne[0] + t] = float((value + 4.0) / 4.0);
        }
    }
}

Result<std::unique_ptr<MelSpectrogramFamily::Workspace>> MelSpectrogramFamily::build()
{
    auto workspace = std::make_unique<Workspace>();
    workspace->graph = std::make_unique<ComputeGraph>(GraphMemory::shared(m_threads));
    ggml_context* ctx = workspace->graph->context();
    workspace->audio = workspace->graph->input(GGML_TYPE_F32, {WhisperHyperParameters::windowSamples}, "audio");
    ggml_tensor* padded = ggml_custom_4d(ctx, GGML_TYPE_F32, MelFrames::paddedCount(WhisperHyperParameters::windowSamples), 1, 1,
                                         1, &workspace->audio, 1, padAudio, 1, nullptr);
    ggml_tensor* args[] = {padded, m_weights->get("mel_filters")};
    // The last frame, 3001, starts at sample 480160 and ends at 480560, within the 480600 padded
    // samples. Only this node asks for as many tasks as there are threads; its neighbours ask for
    // one.
    ggml_tensor* frames = ggml_custom_4d(ctx, GGML_TYPE_F32, spectrumFrames, m_parameters.melCount, 1, 1, args, 2,
                                         computeFrames, GGML_N_TASKS_MAX, this);
    ggml_tensor* features = ggml_custom_4d(ctx, GGML_TYPE_F32, WhisperHyperParameters::melFrames, m_parameters.melCount, 1, 1,
                                           &frames, 1, normalise, 1, nullptr);
    workspace->features = features;
    if (Status finished = workspace->graph->finish({features}); !finished)
        return finished.error();
    return workspace;
}

Result<DictionaryFeatureProvider> MelSpectrogramFamily::predict(const FeatureProvider& inputs)
{
    // The two member pointers tell the helper which tensor of a workspace takes the input and
    // which holds the result.
    return predictSingleArray(m_pool, m_description, inputs, &Workspace::audio, &Workspace::features);
}

}
