#include "TinyWhisperModel.h"

#include "GptVocabulary.h"

#include <QHash>
#include <QSaveFile>

#include <ggml.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr int32_t fileMagic = 0x67676d6c;
constexpr int32_t multilingualVocabulary = 51865;
constexpr int32_t audioContext = 1500;
constexpr int32_t textContext = 448;
constexpr int32_t fftBins = 201;
constexpr int32_t f16Weights = 1;

// Special tokens of a multilingual vocabulary.
constexpr int32_t endOfText = 50257;
constexpr int32_t startOfTranscript = 50258;
constexpr int32_t english = 50259;
constexpr int32_t transcribe = 50359;
constexpr int32_t noTimestamps = 50363;
constexpr int32_t firstTimestamp = 50364; // 0.00 s; each next id is 20 ms later

// A vocabulary with more language tokens moves every token from the task tokens on.
int32_t tokenShift(const TinyWhisperModel::Options& options) { return options.vocabulary - multilingualVocabulary; }

int32_t timestamp(double seconds, int32_t shift) { return firstTimestamp + shift + int32_t(seconds * 50.0 + 0.5); }

// The phrase as the byte tokens the decoder emits, segment markers included.
const QList<QByteArray>& phraseTokens()
{
    static const QList<QByteArray> tokens{QByteArray(), // 0.20 s
                                          " The", " quick", " brown", " fox", ",", " jumps", ".",
                                          QByteArray(), QByteArray(), // 2.00 s, 2.02 s
                                          "\xe4", "\xbd", "\xa0", "\xe3", "\x80", "\x82",
                                          " caf", "\xc3", "\xa9", "!",
                                          QByteArray()}; // 3.00 s
    return tokens;
}

class ModelWriter {
public:
    ModelWriter(QSaveFile& file, uint32_t seed) : m_file(file), m_random(seed) {}

    void int32(int32_t value) { m_file.write(reinterpret_cast<const char*>(&value), sizeof value); }
    void floats(const std::vector<float>& values)
    {
        m_file.write(reinterpret_cast<const char*>(values.data()), qint64(values.size() * sizeof(float)));
    }
    void bytes(const QByteArray& data) { m_file.write(data); }

    std::vector<float> random(size_t count, float scale)
    {
        std::normal_distribution<float> normal(0.0f, scale);
        std::vector<float> values(count);
        for (float& value : values)
            value = normal(m_random);
        return values;
    }

    // One tensor record: dimensions (innermost first), name, then the data as f16 or f32.
    void tensor(const QByteArray& name, const std::vector<int32_t>& shape, bool half, const std::vector<float>& values)
    {
        int32(int32_t(shape.size()));
        int32(int32_t(name.size()));
        int32(half ? GGML_TYPE_F16 : GGML_TYPE_F32);
        for (int32_t extent : shape)
            int32(extent);
        bytes(name);
        if (!half)
            return floats(values);
        std::vector<ggml_fp16_t> packed(values.size());
        ggml_fp32_to_fp16_row(values.data(), packed.data(), int64_t(values.size()));
        m_file.write(reinterpret_cast<const char*>(packed.data()), qint64(packed.size() * sizeof(ggml_fp16_t)));
    }

    void randomTensor(const QByteArray& name, const std::vector<int32_t>& shape, bool half, float scale)
    {
        const size_t count = std::accumulate(shape.begin(), shape.end(), size_t(1),
                                             [](size_t a, int32_t b) { return a * size_t(b); });
        tensor(name, shape, half, scale == 0.0f ? std::vector<float>(count, 0.0f) : random(count, scale));
    }

    void constant(const QByteArray& name, int32_t size, float value)
    {
        tensor(name, {size}, false, std::vector<float>(size_t(size), value));
    }

private:
    QSaveFile& m_file;
    std::mt19937 m_random;
};

// Triangular filters spaced on the mel scale over 0-8 kHz, so the spectrum the encoder sees follows the audio.
std::vector<float> melFilters(int32_t melCount)
{
    auto toMel = [](double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); };
    auto toHz = [](double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); };
    std::vector<double> edges(melCount + 2);
    for (int i = 0; i < melCount + 2; ++i)
        edges[size_t(i)] = toHz(toMel(8000.0) * i / (melCount + 1));
    std::vector<float> filters(size_t(melCount) * fftBins, 0.0f);
    for (int m = 0; m < melCount; ++m) {
        for (int bin = 0; bin < fftBins; ++bin) {
            const double hz = 8000.0 * bin / (fftBins - 1);
            const double rise = (hz - edges[size_t(m)]) / (edges[size_t(m) + 1] - edges[size_t(m)]);
            const double fall = (edges[size_t(m) + 2] - hz) / (edges[size_t(m) + 2] - edges[size_t(m) + 1]);
            filters[size_t(m) * fftBins + size_t(bin)] = float(std::max(0.0, std::min(rise, fall)));
        }
    }
    return filters;
}

// Each step of the phrase: the token the decoder has just seen, and the one it must say next.
QList<std::pair<int32_t, int32_t>> transitions(const QHash<QByteArray, int32_t>& ids, int32_t shift)
{
    QList<int32_t> phrase;
    const QList<int32_t> timestamps{timestamp(0.20, shift), timestamp(2.00, shift), timestamp(2.02, shift), timestamp(3.00, shift)};
    int nextTimestamp = 0;
    for (const QByteArray& token : phraseTokens())
        phrase << (token.isNull() ? timestamps[nextTimestamp++] : ids.value(token, -1));
    phrase << endOfText;

    // The prompt ends with the transcribe task token (or, for language detection, the start token).
    QList<std::pair<int32_t, int32_t>> steps{{startOfTranscript, english}, {transcribe + shift, phrase.first()}};
    for (qsizetype i = 0; i + 1 < phrase.size(); ++i)
        steps.append({phrase[i], phrase[i + 1]});
    return steps;
}

// What the layer norm makes of a row, scaled to unit length.
std::vector<float> normalisedDirection(const float* row, int32_t state)
{
    const double mean = std::accumulate(row, row + state, 0.0) / state;
    std::vector<float> direction(static_cast<size_t>(state));
    double length = 0;
    for (int32_t i = 0; i < state; ++i) {
        direction[size_t(i)] = float(row[i] - mean);
        length += direction[size_t(i)] * direction[size_t(i)];
    }
    for (float& value : direction)
        value = float(value / std::sqrt(length));
    return direction;
}

// Sharp alignment heads. Each encoder frame carries its place as phases cos/sin(w_j f) in the first
// 4J channels (each value and its negation, so layer norms leave the code alone); each step of the phrase
// whose token and next token are text adds phases cos/sin(w_j g) at a target frame g to the decoder's
// residual stream, along directions no token of the phrase uses. A head whose query reads the step's phases
// and whose key reads the frame's gives frame f the score sum_j cos(w_j (f - g)): a narrow bump around g.
struct SharpHeads {
    static constexpr int frequencies = 16;
    static constexpr double period = 3000.0;    // frames; no two frames of a window share a code
    static constexpr float stepLength = 10.0f;  // the code's length in the residual stream
    static constexpr double spread = 3.0;       // frames, one standard deviation of a bump
    static constexpr double firstFrame = 20.0;  // where the first coded step looks
    static constexpr double spacing = 7.0;      // frames from one coded step to the next
    static constexpr double decoyShift = 6.0;   // how much later the other heads look

    std::vector<std::vector<float>> directions; // 2J unit vectors of the residual stream
    std::vector<double> targets;                // per step of the phrase: a frame, or -1 for none

    static double frequency(int j) { return 2.0 * M_PI * (j + 1) / period; }
    bool enabled() const { return !directions.empty(); }

    std::vector<float> stepCode(qsizetype step) const
    {
        const int32_t state = int32_t(directions.front().size());
        std::vector<float> code(size_t(state), 0.0f);
        if (targets[size_t(step)] < 0)
            return code;
        for (int j = 0; j < frequencies; ++j) {
            const double phase = frequency(j) * targets[size_t(step)];
            const std::vector<float>& u = directions[size_t(2 * j)];
            const std::vector<float>& v = directions[size_t(2 * j + 1)];
            for (int32_t i = 0; i < state; ++i)
                code[size_t(i)] += stepLength * float(std::cos(phase) * u[size_t(i)] + std::sin(phase) * v[size_t(i)]);
        }
        return code;
    }
};

float roundedToHalf(float value)
{
    return ggml_fp16_to_fp32(ggml_fp32_to_fp16(value));
}

// Unit vectors orthogonal to the given ones, to the all-ones vector (layer norms remove it) and to each other.
std::vector<std::vector<float>> orthogonalDirections(const std::vector<std::vector<double>>& used, int32_t state, int count, uint32_t seed)
{
    std::vector<std::vector<double>> basis; // orthonormal
    auto orthogonalise = [&](std::vector<double> v) {
        for (int pass = 0; pass < 2; ++pass) // twice, for rounding
            for (const std::vector<double>& b : basis) {
                const double dot = std::inner_product(v.begin(), v.end(), b.begin(), 0.0);
                for (int32_t i = 0; i < state; ++i)
                    v[size_t(i)] -= dot * b[size_t(i)];
            }
        const double length = std::sqrt(std::inner_product(v.begin(), v.end(), v.begin(), 0.0));
        for (double& value : v)
            value /= length;
        return v;
    };
    basis.push_back(orthogonalise(std::vector<double>(size_t(state), 1.0)));
    for (const std::vector<double>& v : used)
        basis.push_back(orthogonalise(v));
    std::mt19937 random(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<std::vector<float>> directions;
    for (int k = 0; k < count; ++k) {
        std::vector<double> v(static_cast<size_t>(state));
        for (double& value : v)
            value = normal(random);
        basis.push_back(orthogonalise(v));
        directions.emplace_back(basis.back().begin(), basis.back().end());
    }
    return directions;
}

SharpHeads sharpHeads(const TinyWhisperModel::Options& options, const std::vector<float>& embedding,
                      const QList<std::pair<int32_t, int32_t>>& steps)
{
    SharpHeads sharp;
    if (options.alignmentHeads.empty())
        return sharp;
    std::vector<int32_t> tokens{noTimestamps + tokenShift(options)};
    for (const auto& [from, to] : steps)
        tokens.insert(tokens.end(), {from, to});
    std::sort(tokens.begin(), tokens.end());
    tokens.erase(std::unique(tokens.begin(), tokens.end()), tokens.end());
    std::vector<std::vector<double>> used;
    for (int32_t token : tokens) {
        std::vector<double> row(size_t(options.state));
        for (int32_t i = 0; i < options.state; ++i)
            row[size_t(i)] = roundedToHalf(embedding[size_t(token) * size_t(options.state) + size_t(i)]);
        used.push_back(std::move(row));
    }
    sharp.directions = orthogonalDirections(used, options.state, 2 * SharpHeads::frequencies, options.seed + 1);
    double next = SharpHeads::firstFrame;
    for (const auto& [from, to] : steps) {
        const bool text = from < endOfText && to < endOfText;
        sharp.targets.push_back(text ? next : -1.0);
        next += text ? SharpHeads::spacing : 0.0;
    }
    return sharp;
}

// The encoder's positional embedding as the frame code of SharpHeads.
std::vector<float> frameCode(int32_t state)
{
    std::vector<float> code(size_t(state) * audioContext, 0.0f);
    for (int32_t f = 0; f < audioContext; ++f)
        for (int j = 0; j < SharpHeads::frequencies; ++j) {
            float* at = &code[size_t(f) * size_t(state) + size_t(4 * j)];
            at[0] = float(std::cos(SharpHeads::frequency(j) * f));
            at[1] = -at[0];
            at[2] = float(std::sin(SharpHeads::frequency(j) * f));
            at[3] = -at[2];
        }
    return code;
}

// A cross-attention whose heads read the codes: the alignment heads look at each step's target frame, the
// others decoyShift frames later.
void writeSharpCrossAttention(ModelWriter& out, const QByteArray& prefix, const TinyWhisperModel::Options& options, int layer,
                              const SharpHeads& sharp, float scale)
{
    const int32_t state = options.state;
    const int32_t headSize = state / options.heads;
    const int32_t bands = SharpHeads::frequencies;
    // The query's scale gives a bump of the wanted spread: near its peak the score falls by
    // gain * sum_j w_j^2 / 2 * d^2 at d frames away.
    double curvature = 0;
    for (int j = 0; j < bands; ++j)
        curvature += SharpHeads::frequency(j) * SharpHeads::frequency(j) / 2.0;
    const double gain = 1.0 / (2.0 * SharpHeads::spread * SharpHeads::spread * curvature);
    const double residualLength = std::sqrt(17.0 * state + bands * SharpHeads::stepLength * SharpHeads::stepLength);
    const double codeInNorm = SharpHeads::stepLength * std::sqrt(double(state)) / residualLength;
    const double frameInNorm = std::sqrt(double(state) / (2.0 * bands));
    const double queryScale = gain * std::sqrt(double(headSize)) / (codeInNorm * frameInNorm);
    std::vector<float> query(size_t(state) * size_t(state), 0.0f);
    std::vector<float> key(size_t(state) * size_t(state), 0.0f);
    for (int head = 0; head < options.heads; ++head) {
        const bool aligned = std::find(options.alignmentHeads.begin(), options.alignmentHeads.end(), std::pair{layer, head}) !=
                             options.alignmentHeads.end();
        const double shift = aligned ? 0.0 : SharpHeads::decoyShift;
        for (int j = 0; j < bands; ++j) {
            const double turn = SharpHeads::frequency(j) * shift;
            const size_t cosRow = size_t(head * headSize + 2 * j), sinRow = cosRow + 1;
            const std::vector<float>& u = sharp.directions[size_t(2 * j)];
            const std::vector<float>& v = sharp.directions[size_t(2 * j + 1)];
            const double c = std::cos(turn), s = std::sin(turn);
            for (int32_t i = 0; i < state; ++i) {
                query[cosRow * size_t(state) + size_t(i)] = float(queryScale * (c * u[size_t(i)] - s * v[size_t(i)]));
                query[sinRow * size_t(state) + size_t(i)] = float(queryScale * (s * u[size_t(i)] + c * v[size_t(i)]));
            }
            key[cosRow * size_t(state) + size_t(4 * j)] = 1.0f;
            key[sinRow * size_t(state) + size_t(4 * j + 2)] = 1.0f;
        }
    }
    out.constant(prefix + "_ln.weight", state, 1.0f);
    out.constant(prefix + "_ln.bias", state, 0.0f);
    out.tensor(prefix + ".query.weight", {state, state}, true, query);
    out.constant(prefix + ".query.bias", state, 0.0f);
    out.tensor(prefix + ".key.weight", {state, state}, true, key);
    out.randomTensor(prefix + ".value.weight", {state, state}, true, scale);
    out.constant(prefix + ".value.bias", state, 0.0f);
    out.randomTensor(prefix + ".out.weight", {state, state}, true, scale);
    out.constant(prefix + ".out.bias", state, 0.0f);
}

// The first decoder layer's MLP as a lookup table: hidden unit i fires only when the current token is
// step i's source and then adds a strong copy of the next token's embedding to the residual stream.
void writeLookupMlp(ModelWriter& out, const QByteArray& block, int32_t state, const std::vector<float>& embedding,
                    const QList<std::pair<int32_t, int32_t>>& steps, const SharpHeads& sharp)
{
    const int32_t hidden = 4 * state;
    const float gain = 2.0f;                                  // pre-activation of a match: gain * sqrt(state)
    const float match = gain * std::sqrt(float(state));
    std::vector<float> in(size_t(hidden) * size_t(state), 0.0f);
    std::vector<float> inBias(size_t(hidden), -20.0f);
    std::vector<float> outWeights(size_t(state) * size_t(hidden), 0.0f);
    for (qsizetype unit = 0; unit < steps.size() && unit < hidden; ++unit) {
        const auto [from, to] = steps[unit];
        const std::vector<float> direction = normalisedDirection(&embedding[size_t(from) * size_t(state)], state);
        for (int32_t i = 0; i < state; ++i)
            in[size_t(unit) * size_t(state) + size_t(i)] = gain * direction[size_t(i)];
        inBias[size_t(unit)] = -0.5f * match;
        const std::vector<float> code = sharp.enabled() ? sharp.stepCode(unit) : std::vector<float>(size_t(state), 0.0f);
        for (int32_t i = 0; i < state; ++i)
            outWeights[size_t(i) * size_t(hidden) + size_t(unit)] =
                (4.0f * embedding[size_t(to) * size_t(state) + size_t(i)] + code[size_t(i)]) / (0.5f * match);
    }
    out.constant(block + ".mlp_ln.weight", state, 1.0f);
    out.constant(block + ".mlp_ln.bias", state, 0.0f);
    out.tensor(block + ".mlp.0.weight", {state, hidden}, true, in);
    out.tensor(block + ".mlp.0.bias", {hidden}, false, inBias);
    out.tensor(block + ".mlp.2.weight", {hidden, state}, true, outWeights);
    out.constant(block + ".mlp.2.bias", state, 0.0f);
}

void writeMlp(ModelWriter& out, const QByteArray& block, int32_t state, float scale)
{
    out.constant(block + ".mlp_ln.weight", state, 1.0f);
    out.constant(block + ".mlp_ln.bias", state, 0.0f);
    out.randomTensor(block + ".mlp.0.weight", {state, 4 * state}, true, scale);
    out.constant(block + ".mlp.0.bias", 4 * state, 0.0f);
    out.randomTensor(block + ".mlp.2.weight", {4 * state, state}, true, scale);
    out.constant(block + ".mlp.2.bias", state, 0.0f);
}

void writeAttention(ModelWriter& out, const QByteArray& prefix, int32_t state, float scale)
{
    out.constant(prefix + "_ln.weight", state, 1.0f);
    out.constant(prefix + "_ln.bias", state, 0.0f);
    for (const char* part : {".query", ".key", ".value", ".out"}) {
        out.randomTensor(prefix + part + ".weight", {state, state}, true, scale);
        if (QByteArray(part) != ".key")
            out.constant(prefix + part + ".bias", state, 0.0f);
    }
}

void writeEncoder(ModelWriter& out, const TinyWhisperModel::Options& options)
{
    const int32_t state = options.state;
    const bool sharp = !options.alignmentHeads.empty();
    const float scale = sharp ? 0.0f : 0.05f; // sharp heads: the encoder passes only the frame code through
    if (sharp)
        out.tensor("encoder.positional_embedding", {state, audioContext}, false, frameCode(state));
    else
        out.randomTensor("encoder.positional_embedding", {state, audioContext}, false, scale);
    out.randomTensor("encoder.conv1.weight", {3, options.mels, state}, true, scale);
    out.tensor("encoder.conv1.bias", {1, state}, false, std::vector<float>(size_t(state), 0.0f));
    out.randomTensor("encoder.conv2.weight", {3, state, state}, true, scale);
    out.tensor("encoder.conv2.bias", {1, state}, false, std::vector<float>(size_t(state), 0.0f));
    out.constant("encoder.ln_post.weight", state, 1.0f);
    out.constant("encoder.ln_post.bias", state, 0.0f);
    for (int layer = 0; layer < options.audioLayers; ++layer) {
        const QByteArray block = "encoder.blocks." + QByteArray::number(layer);
        writeMlp(out, block, state, scale);
        writeAttention(out, block + ".attn", state, scale);
    }
}

void writeDecoder(ModelWriter& out, const TinyWhisperModel::Options& options,
                  const QList<std::pair<int32_t, int32_t>>& steps)
{
    const int32_t state = options.state;
    const std::vector<float> embedding = out.random(size_t(state) * size_t(options.vocabulary), 1.0f);
    const SharpHeads sharp = sharpHeads(options, embedding, steps);
    // Small, so the lookup decides the next token; none with sharp heads, so nothing but the lookup's codes
    // reaches their queries and the steps without a code look everywhere alike.
    const float scale = sharp.enabled() ? 0.0f : 0.02f;
    out.randomTensor("decoder.positional_embedding", {state, textContext}, false, 0.01f);
    out.tensor("decoder.token_embedding.weight", {state, options.vocabulary}, true, embedding);
    out.constant("decoder.ln.weight", state, 1.0f);
    out.constant("decoder.ln.bias", state, 0.0f);
    for (int layer = 0; layer < options.textLayers; ++layer) {
        const QByteArray block = "decoder.blocks." + QByteArray::number(layer);
        if (layer == 0)
            writeLookupMlp(out, block, state, embedding, steps, sharp);
        else
            writeMlp(out, block, state, scale);
        writeAttention(out, block + ".attn", state, scale);
        if (sharp.enabled() && layer > 0)
            writeSharpCrossAttention(out, block + ".cross_attn", options, layer, sharp, scale);
        else
            writeAttention(out, block + ".cross_attn", state, scale);
    }
}

AppError modelError(const QString& message)
{
    return AppError{QStringLiteral("TinyWhisperModel"), 1, message, {}};
}

}

QStringList TinyWhisperModel::phraseWords()
{
    return {QStringLiteral(" The"), QStringLiteral(" quick"), QStringLiteral(" brown"), QStringLiteral(" fox"),
            QStringLiteral(","),    QStringLiteral(" jumps"), QStringLiteral("."),      QStringLiteral("你"),
            QStringLiteral("。"),   QStringLiteral(" caf"),   QStringLiteral("é"),
            QStringLiteral("!")};
}

std::vector<double> TinyWhisperModel::alignmentFrames()
{
    std::vector<double> frames;
    for (qsizetype i = 0; i + 1 < phraseTokens().size(); ++i)
        if (!phraseTokens()[i].isNull() && !phraseTokens()[i + 1].isNull())
            frames.push_back(SharpHeads::firstFrame + SharpHeads::spacing * double(frames.size()));
    return frames;
}

Status TinyWhisperModel::write(const QString& path, const Options& options)
{
    Result<QList<QByteArray>> vocabulary = GptVocabulary::load();
    if (!vocabulary)
        return vocabulary.error();
    QHash<QByteArray, int32_t> ids;
    for (qsizetype id = 0; id < vocabulary.value().size(); ++id)
        ids.insert(vocabulary.value()[id], int32_t(id));
    const QList<std::pair<int32_t, int32_t>> steps = transitions(ids, tokenShift(options));
    for (const auto& [from, to] : steps)
        if (from < 0 || to < 0)
            return modelError(QStringLiteral("The vocabulary lacks a token of the phrase"));

    if (!options.alignmentHeads.empty() && (options.state < 128 || options.state / options.heads < 2 * SharpHeads::frequencies))
        return modelError(QStringLiteral("Sharp alignment heads need a wider model"));

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return modelError(QStringLiteral("Cannot write ") + path);
    ModelWriter out(file, options.seed);
    out.int32(fileMagic);
    for (int32_t value : {options.vocabulary, audioContext, options.state, options.heads, options.audioLayers,
                          textContext, options.state, options.heads, options.textLayers, options.mels, f16Weights})
        out.int32(value);
    out.int32(options.mels);
    out.int32(fftBins);
    out.floats(melFilters(options.mels));
    out.int32(int32_t(vocabulary.value().size()));
    for (const QByteArray& token : vocabulary.value()) {
        out.int32(int32_t(token.size()));
        out.bytes(token);
    }
    writeEncoder(out, options);
    writeDecoder(out, options, steps);
    if (!file.commit())
        return modelError(QStringLiteral("Cannot write ") + path);
    return std::nullopt;
}
