/*
 * Runs one synthesis request through a graph built for exactly its number of frames. The inputs
 * are checked against each other first, then a graph memory is leased from the pool, the graph is
 * described and finished, the input values are copied in, and the result is computed and copied
 * out. Each fallible step hands its error straight back to the caller. The pool is the only member
 * that changes between calls.
 */
#include "KokoroAcousticGraph.h"

#include "KokoroAlignment.h"
#include "KokoroDecoder.h"
#include "KokoroLayers.h"
#include "KokoroProsody.h"

#include "mlrt/ComputeGraph.h"

#include <cstring>

namespace mlrt {

namespace {

// The byte count comes from the tensor, not the source, so the source must hold at least that
// much; the size check in audio ensures it.
void write(ggml_tensor* tensor, const void* values)
{
    std::memcpy(tensor->data, values, ggml_nbytes(tensor));
}

}

// The pool gets a factory instead of a ready memory, and the lambda holds its own copy of threads
// because it runs after the constructor's argument is gone.
KokoroAcousticGraph::KokoroAcousticGraph(KokoroHyperParameters parameters, KokoroGeneratorParameters generator,
                                         std::shared_ptr<Weights> weights, int threads)
    : m_parameters(parameters), m_generator(std::move(generator)), m_weights(std::move(weights)),
      m_memory([threads]() -> Result<std::unique_ptr<GraphMemory>> { return std::make_unique<GraphMemory>(threads); })
{
}

Result<std::vector<float>> KokoroAcousticGraph::audio(const std::vector<int32_t>& ids, const std::vector<float>& durationFeatures,
                                                      const std::vector<int32_t>& frames, const std::vector<float>& voice,
                                                      const std::vector<float>& phases, const std::vector<float>& noise) const
{
    const int64_t style = m_parameters.style;
    const int64_t featureWidth = m_parameters.hidden + style;
    // Frames {2, 1, 3} become {0, 0, 1, 2, 2, 2}, which makes frameCount 6.
    const std::vector<int32_t> frameTokens = KokoroAlignment::frameTokens(frames);
    const auto frameCount = int64_t(frameTokens.size());
    const int64_t samples = frameCount * samplesPerFrame();
    // These sizes must agree because the later copies trust the tensor shapes. With hidden 512 and
    // style 128, for example, 10 tokens need 6400 duration features and a voice of 256 floats.
    if (ids.empty() || frames.size() != ids.size() || int64_t(durationFeatures.size()) != featureWidth * int64_t(ids.size())
        || frameCount < 1 || int64_t(voice.size()) != 2 * style
        || phases.size() != size_t(KokoroHarmonicSource::harmonics)
        || (!noise.empty() && int64_t(noise.size()) != samples * KokoroHarmonicSource::harmonics))
        return Error{Error::Code::invalidInput, "Kokoro's acoustic graph was given inputs of mismatched sizes"};

    // The lease is declared before the graph, so it outlives it and still holds the memory when
    // the samples are read at the end.
    Result<std::unique_ptr<WorkspacePool<GraphMemory>::Lease>> memory = m_memory.acquire();
    if (!memory)
        return memory.error();
    ComputeGraph graph(**memory.value());
    ggml_context* ctx = graph.context();
    ggml_tensor* idInput = graph.input(GGML_TYPE_I32, {int64_t(ids.size())}, "input_ids");
    // ggml puts the fastest-moving dimension first, so this shape matches a vector of token rows,
    // each featureWidth floats long.
    ggml_tensor* featureInput = graph.input(GGML_TYPE_F32, {featureWidth, int64_t(ids.size())}, "duration_features");
    ggml_tensor* frameInput = graph.input(GGML_TYPE_I32, {frameCount}, "frame_tokens");
    ggml_tensor* acousticStyle = graph.input(GGML_TYPE_F32, {style}, "acoustic_style");
    ggml_tensor* prosodyStyle = graph.input(GGML_TYPE_F32, {style}, "prosody_style");
    ggml_tensor* phaseInput = graph.input(GGML_TYPE_F32, {KokoroHarmonicSource::harmonics}, "random_phases");
    ggml_tensor* noiseInput = noise.empty() ? nullptr : graph.input(GGML_TYPE_F32, {KokoroHarmonicSource::harmonics, samples}, "noise");

    // Copies one feature row per frame: frame tokens {0, 0, 1} repeat row 0 twice, then take row
    // 1.
    ggml_tensor* aligned = ggml_get_rows(ctx, featureInput, frameInput);
    const KokoroProsody::Curves curves = KokoroProsody::curves(ctx, *m_weights, aligned, prosodyStyle);
    ggml_tensor* asr = KokoroLayers::alignedTextFeatures(ctx, *m_weights, m_parameters, idInput, frameInput);
    ggml_tensor* decoded = KokoroDecoder::body(ctx, *m_weights, asr, curves.pitch, curves.energy, acousticStyle);
    Result<ggml_tensor*> audio = m_generator.apply(ctx, *m_weights, decoded, acousticStyle, curves.pitch, phaseInput, noiseInput);
    if (!audio)
        return audio.error();
    if (Status finished = graph.finish({audio.value()}); !finished)
        return finished.error();
    write(idInput, ids.data());
    write(featureInput, durationFeatures.data());
    write(frameInput, frameTokens.data());
    write(acousticStyle, voice.data());
    write(prosodyStyle, voice.data() + style);
    write(phaseInput, phases.data());
    // Without noise there is no such tensor, and the generator was given null in its place.
    if (noiseInput)
        write(noiseInput, noise.data());
    if (Status computed = graph.compute(); !computed)
        return computed.error();
    // The samples are copied out because the tensor's memory goes back to the pool on return.
    const auto* out = static_cast<const float*>(audio.value()->data);
    return std::vector<float>(out, out + samples);
}

}
