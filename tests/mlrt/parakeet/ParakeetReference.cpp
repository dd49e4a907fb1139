// The pinned Parakeet source is compiled into this file so its internal state can be read.
#include <ggml-backend.h>

#include <cstring>

// The reference keeps its weights in ggml's plain CPU buffers, as mlrt does. ggml's CPU backend for AMX
// processors offers whisper.cpp an extra buffer whose f16 products keep the activations in f32; mlrt's,
// like every other level's, round them to f16, and the two would differ by more than the rounding the
// comparisons allow.
static void* plainBuffersProcAddress(ggml_backend_reg_t reg, const char* name)
{
    // Hides just this one entry; every other name is looked up in the registry as usual.
    if (std::strcmp(name, "ggml_backend_dev_get_extra_bufts") == 0)
        return nullptr;
    return ggml_backend_reg_get_proc_address(reg, name);
}
// The order here matters. ggml-backend.h is already included, so its own declaration keeps its
// name, and plainBuffersProcAddress is defined before the macro, so it still calls the real
// function instead of itself. Only the lookups inside parakeet.cpp are redirected.
#define ggml_backend_reg_get_proc_address plainBuffersProcAddress
#include "parakeet.cpp"
#undef ggml_backend_reg_get_proc_address

#include "ParakeetReference.h"

#include "mlrt/CpuBackend.h"

// Owns the model context and the state made from it. Both start null, so a Context that open gives
// up on halfway frees just what it had got.
struct ParakeetReference::Context {
    parakeet_context* context = nullptr;
    parakeet_state* state = nullptr;
    int threads = 1;

    ~Context()
    {
        // The state goes first, because it was created from the context.
        if (state)
            parakeet_free_state(state);
        if (context)
            parakeet_free(context);
    }
};

namespace {

void quiet(ggml_log_level, const char*, void*) {}

// Copies the first `count` floats out through the backend. The tensor must be f32 and hold at
// least that many; `count` is in elements, not bytes.
std::vector<float> read(const ggml_tensor* tensor, size_t count)
{
    std::vector<float> values(count);
    ggml_backend_tensor_get(tensor, values.data(), 0, count * sizeof(float));
    return values;
}

}

ParakeetReference::ParakeetReference(std::unique_ptr<Context> context) : m_context(std::move(context)) {}

// Defined here and not in the header, because unique_ptr can delete a Context only where its type
// is complete.
ParakeetReference::~ParakeetReference() = default;

std::unique_ptr<ParakeetReference> ParakeetReference::open(const std::string& path, int threads)
{
    parakeet_log_set(quiet, nullptr);
    auto context = std::make_unique<Context>();
    parakeet_context_params params = parakeet_context_default_params();
    params.use_gpu = false;
    mlrt::CpuBackend::required(); // whisper.cpp takes ggml's CPU backend from the registry
    // Loads the model without a state, so that the state can be made, checked and owned separately
    // below.
    context->context = parakeet_init_from_file_with_params_no_state(path.c_str(), params);
    if (!context->context)
        return nullptr;
    context->state = parakeet_init_state(context->context);
    if (!context->state)
        return nullptr;
    context->threads = threads;
    // make_unique cannot reach the private constructor.
    return std::unique_ptr<ParakeetReference>(new ParakeetReference(std::move(context)));
}

// Leaves the mel in the state, where encode picks it up. On failure the result is empty and
// `frames` is left as it was.
std::vector<float> ParakeetReference::mel(const std::vector<float>& samples, int& frames)
{
    Context& c = *m_context;
    if (parakeet_pcm_to_mel_with_state(c.context, c.state, samples.data(), int(samples.size()), c.threads) != 0)
        return {};
    frames = c.state->mel.n_len;
    return c.state->mel.data;
}

std::vector<float> ParakeetReference::encode(int& frames)
{
    Context& c = *m_context;
    // Needs an earlier mel call: the length passed here is that of the mel the state holds now.
    if (!parakeet_ensure_encode_sched(*c.context, *c.state, c.state->mel.n_len))
        return {};
    if (!parakeet_encode_internal(*c.context, *c.state, 0, c.threads, nullptr, nullptr))
        return {};
    // The encoder's own frame count, which is what joint's `frame` counts in, not the mel's.
    frames = c.state->n_frames;
    return read(c.state->enc_out, size_t(frames) * size_t(c.context->model.hparams.n_audio_state));
}

// Loads the given recurrent state, runs one token and reads the new state back, so the result does
// not depend on the steps before it. `hidden` and `cell` must each hold layers x units values; on
// failure all three vectors of the step are empty.
ParakeetReference::PredictionStep ParakeetReference::predict(int token, const std::vector<float>& hidden,
                                                             const std::vector<float>& cell)
{
    Context& c = *m_context;
    const auto& hparams = c.context->model.hparams;
    const size_t units = size_t(hparams.n_pred_dim);
    auto& layers = c.state->lstm_state.layer;
    for (size_t l = 0; l < layers.size(); ++l) {
        // Layers lie one after another: with 16 units, layer 1 starts at float 16.
        ggml_backend_tensor_set(layers[l].h_state, hidden.data() + l * units, 0, units * sizeof(float));
        ggml_backend_tensor_set(layers[l].c_state, cell.data() + l * units, 0, units * sizeof(float));
    }
    // The state's own batch is reused, so the fields for its single entry are set again on each
    // call.
    parakeet_batch& batch = c.state->batch;
    batch.n_tokens = 1;
    batch.token[0] = token;
    batch.logits[0] = 1;
    batch.i_time[0] = 0;
    PredictionStep step;
    if (!parakeet_predict(*c.context, *c.state, batch, c.threads, nullptr, nullptr))
        return step;
    step.projection = read(c.state->pred_out, units);
    // The prediction wrote the new state over the tensors filled above; appending layer by layer
    // gives the layout the next predict call takes.
    for (auto& layer : layers) {
        const std::vector<float> h = read(layer.h_state, units);
        const std::vector<float> cs = read(layer.c_state, units);
        step.hidden.insert(step.hidden.end(), h.begin(), h.end());
        step.cell.insert(step.cell.end(), cs.begin(), cs.end());
    }
    return step;
}

std::vector<float> ParakeetReference::joint(int frame, const std::vector<float>& projection)
{
    Context& c = *m_context;
    // Puts the caller's projection where parakeet_predict leaves its own, so a joint can be
    // evaluated for any projection without a prediction step first. It should have the size of the
    // one predict returns.
    ggml_backend_tensor_set(c.state->pred_out, projection.data(), 0, projection.size() * sizeof(float));
    parakeet_batch& batch = c.state->batch;
    batch.n_tokens = 1;
    batch.i_time[0] = frame;
    batch.logits[0] = 1;
    if (!parakeet_joint(*c.context, *c.state, batch, c.threads, nullptr, nullptr))
        return {};
    return c.state->logits;
}

// Runs on the same state as the single steps, so do not count on an earlier mel or encoder result
// afterwards. An empty list can mean a failure as well as audio without tokens.
std::vector<ParakeetReference::Token> ParakeetReference::transcribe(const std::vector<float>& samples)
{
    Context& c = *m_context;
    parakeet_full_params params = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
    params.n_threads = c.threads;
    std::vector<Token> tokens;
    if (parakeet_full_with_state(c.context, c.state, params, samples.data(), int(samples.size())) != 0)
        return tokens;
    // Joins the tokens of successive segments into one list, in order; the segment borders are
    // lost.
    for (int s = 0; s < parakeet_full_n_segments_from_state(c.state); ++s)
        for (int i = 0; i < parakeet_full_n_tokens_from_state(c.state, s); ++i) {
            const parakeet_token_data data = parakeet_full_get_token_data_from_state(c.state, s, i);
            tokens.push_back(Token{data.id, data.frame_index, data.duration_idx, data.p});
        }
    return tokens;
}

