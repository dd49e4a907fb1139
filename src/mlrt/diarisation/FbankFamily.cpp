/*
 * Turns a window of audio into log-mel features with their mean removed, as a graph of two custom
 * ggml nodes. The first splits the frames among the threads; the second runs on one thread,
 * because the mean depends on all frames. The features function builds this chain on any context,
 * and build wraps it in a workspace graph for predict.
 */
#include "FbankFamily.h"

#include "DiarisationFamilies.h"

#include "mlrt/SingleArrayPrediction.h"

namespace mlrt {

namespace {

// Each thread takes a contiguous run of frames.
void logMelFrames(ggml_tensor* dst, int ith, int nth, void* userdata)
{
    const auto* fbank = static_cast<const KaldiFbank*>(userdata);
    const int64_t frames = dst->ne[1];
    // Rounded up so that no frame is left over: 998 frames on 4 threads give 250 each and 248 for
    // the last. The clamps below give surplus threads an empty run.
    const int64_t per = (frames + nth - 1) / nth;
    const int64_t first = std::min(frames, per * ith);
    const int64_t end = std::min(frames, first + per);
    fbank->logMel(static_cast<const float*>(dst->src[0]->data), first, end,
                  static_cast<float*>(dst->data) + first * KaldiFbank::melCount);
}

void removeMean(ggml_tensor* dst, int ith, int, void*)
{
    if (ith != 0)
        return;
    // The mean is removed in place, so the frames are copied first and the source node's data
    // stays unchanged.
    std::copy_n(static_cast<const float*>(dst->src[0]->data), ggml_nelements(dst), static_cast<float*>(dst->data));
    KaldiFbank::removeMean(static_cast<float*>(dst->data), dst->ne[1]);
}

}

FbankFamily::FbankFamily(ModelDescription description, int threads)
    : m_description(std::move(description)), m_threads(threads), m_pool([this] { return build(); })
{
}

ggml_tensor* FbankFamily::features(ggml_context* ctx, ggml_tensor* audio, const KaldiFbank& fbank)
{
    const int64_t frames = KaldiFbank::frameCount(audio->ne[0]);
    // The node keeps only a pointer to fbank, which must therefore outlive the graph. The
    // const_cast merely satisfies ggml's void pointer; logMelFrames reads it back as const.
    ggml_tensor* logMel = ggml_custom_4d(ctx, GGML_TYPE_F32, KaldiFbank::melCount, frames, 1, 1, &audio, 1, logMelFrames,
                                         GGML_N_TASKS_MAX, const_cast<KaldiFbank*>(&fbank));
    return ggml_custom_4d(ctx, GGML_TYPE_F32, KaldiFbank::melCount, frames, 1, 1, &logMel, 1, removeMean, 1, nullptr);
}

Result<std::unique_ptr<FbankFamily::Workspace>> FbankFamily::build()
{
    auto workspace = std::make_unique<Workspace>();
    workspace->graph = std::make_unique<ComputeGraph>(m_threads);
    workspace->audio = workspace->graph->input(GGML_TYPE_F32, {DiarisationFamilies::windowSamples}, "audio");
    workspace->features = features(workspace->graph->context(), workspace->audio, m_fbank);
    if (Status finished = workspace->graph->finish({workspace->features}); !finished)
        return finished.error();
    return workspace;
}

Result<DictionaryFeatureProvider> FbankFamily::predict(const FeatureProvider& inputs)
{
    return predictSingleArray(m_pool, m_description, inputs, &Workspace::audio, &Workspace::features);
}

}
