// Word times from the model's alignment heads against whisper.cpp's own token-level DTW timestamps, on
// generated tiny- and base-shaped models whose alignment heads look at known frames and whose other heads
// look a few frames later: averaging the wrong heads, or a row or frame off by one, moves the word times.
#include "TinyWhisperModel.h"

#include "sottovox/AudioEncoder.h"
#include "sottovox/Constants.h"
#include "sottovox/FeatureExtractor.h"
#include "sottovox/TranscribeTask.h"
#include "sottovox/WhisperTokenizerWrapper.h"

#include "mlrt/Model.h"
#include "mlrt/whisper/DecoderState.h"
#include "mlrt/whisper/WhisperConverter.h"

#include <QTemporaryDir>

#include <whisper.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

using namespace sottovox;

namespace {

constexpr int threads = 2;
constexpr float frame = 0.02f;

struct Shape {
    const char* name;
    int state;
    int heads;
    int layers;
    std::vector<std::pair<int, int>> alignmentHeads; // whisper.cpp's preset for the shape
    whisper_alignment_heads_preset preset;
    const char* presetName;
};

const Shape shapes[] = {
    {"Tiny", 384, 6, 4, {{2, 2}, {3, 0}, {3, 2}, {3, 3}, {3, 4}, {3, 5}}, WHISPER_AHEADS_TINY, "tiny"},
    {"Base", 512, 8, 6, {{3, 1}, {4, 2}, {4, 3}, {4, 7}, {5, 1}, {5, 2}, {5, 4}, {5, 6}}, WHISPER_AHEADS_BASE, "base"},
};

void PrintTo(const Shape& shape, std::ostream* out)
{
    *out << shape.name;
}

// Just over the phrase's three seconds: whisper.cpp decodes one window, and Sottovox, which goes on from
// the window's last timestamp, finds too little audio left for another.
std::vector<float> audio()
{
    std::vector<float> samples(48800);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(0.3 * std::sin(2 * M_PI * 220.0 * double(i) / 16000.0));
    return samples;
}

struct TimedToken {
    int32_t id;
    float time; // whisper.cpp: where the path enters the decoder row this token was read in
    int segment;
};

std::vector<TimedToken> whisperCppTokens(const std::string& ggml, whisper_alignment_heads_preset preset, const std::vector<float>& samples)
{
    whisper_context_params contextParams = whisper_context_default_params();
    contextParams.use_gpu = false;
    contextParams.flash_attn = false; // whisper.cpp turns DTW off with flash attention
    contextParams.dtw_token_timestamps = true;
    contextParams.dtw_aheads_preset = preset;
    whisper_context* context = whisper_init_from_file_with_params(ggml.c_str(), contextParams);
    if (!context)
        return {};
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = threads;
    params.language = "en";
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    std::vector<TimedToken> tokens;
    if (whisper_full(context, params, samples.data(), int(samples.size())) == 0)
        for (int s = 0; s < whisper_full_n_segments(context); ++s)
            for (int t = 0; t < whisper_full_n_tokens(context, s); ++t) {
                const whisper_token_data data = whisper_full_get_token_data(context, s, t);
                if (data.id < whisper_token_eot(context))
                    tokens.push_back({data.id, float(data.t_dtw) / 100.0f, s});
            }
    whisper_free(context);
    return tokens;
}

// A shape's generated model and its conversion, made once for the test program.
class ConvertedShape {
public:
    static const ConvertedShape& of(const Shape& shape)
    {
        static std::map<std::string, std::unique_ptr<ConvertedShape>> made;
        std::unique_ptr<ConvertedShape>& converted = made[shape.name];
        if (!converted)
            converted.reset(new ConvertedShape(shape));
        return *converted;
    }

    std::string ggml() const { return m_dir.filePath("model.bin").toStdString(); }
    std::string folder() const { return m_dir.filePath("converted").toStdString(); }
    std::string problem() const { return m_problem; } // empty when made

private:
    explicit ConvertedShape(const Shape& shape)
    {
        TinyWhisperModel::Options options;
        options.state = shape.state;
        options.heads = shape.heads;
        options.audioLayers = shape.layers;
        options.textLayers = shape.layers;
        options.alignmentHeads = shape.alignmentHeads;
        if (::Status written = TinyWhisperModel::write(QString::fromStdString(ggml()), options))
            m_problem = written->description.toStdString();
        else if (mlrt::Status converted = mlrt::WhisperConverter::convert(ggml(), folder(), threads); !converted)
            m_problem = converted.error().message;
    }

    QTemporaryDir m_dir;
    std::string m_problem;
};

class AlignmentHeadsOracleTest : public ::testing::TestWithParam<Shape> {
protected:
    void SetUp() override { ASSERT_EQ(converted.problem(), ""); }

    std::string ggml() const { return converted.ggml(); }
    std::string folder() const { return converted.folder(); }
    std::string model(const char* name) const { return folder() + "/" + name + ".mlmodelc"; }

    std::vector<WordTiming> sottovoxWords(const std::vector<float>& samples)
    {
        auto mel = std::make_shared<FeatureExtractor>();
        auto encoder = std::make_shared<AudioEncoder>();
        auto decoder = std::make_shared<TextDecoder>();
        EXPECT_FALSE(mel->loadCompiledModel(model("MelSpectrogram"), mlrt::ComputeUnits::cpuOnly, false, threads));
        EXPECT_FALSE(encoder->loadCompiledModel(model("AudioEncoder"), mlrt::ComputeUnits::cpuOnly, false, threads));
        EXPECT_FALSE(decoder->loadCompiledModel(model("TextDecoder"), mlrt::ComputeUnits::cpuOnly, false, threads));
        auto bpe = BpeTokenizer::load(folder());
        EXPECT_TRUE(bpe);
        if (!bpe)
            return {};
        tokenizer = std::make_shared<WhisperTokenizerWrapper>(bpe.value(), folder());
        decoder->tokenizer = tokenizer;
        decoder->isModelMultilingual = true;
        TranscribeTask task(TranscriptionTimings{}, {mel, encoder, decoder, std::make_shared<SegmentSeeker>(), tokenizer});
        auto result = task.transcribeSamples(samples, DecodingOptions{.language = "en", .usePrefillCache = false, .wordTimestamps = true});
        EXPECT_TRUE(result) << result.error().message();
        std::vector<WordTiming> words;
        if (result)
            for (const TranscriptionSegment& segment : result.value()->segments())
                if (segment.words)
                    words.insert(words.end(), segment.words->begin(), segment.words->end());
        return words;
    }

    const ConvertedShape& converted = ConvertedShape::of(GetParam());
    std::shared_ptr<WhisperTokenizerWrapper> tokenizer;
};

bool isPunctuation(std::string word)
{
    const std::string trimmed = word.erase(0, word.find_first_not_of(' '));
    return Constants::prependPunctuations.find(trimmed) != std::string::npos ||
           Constants::appendPunctuations.find(trimmed) != std::string::npos;
}

}

INSTANTIATE_TEST_SUITE_P(Shapes, AlignmentHeadsOracleTest, ::testing::ValuesIn(shapes),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_P(AlignmentHeadsOracleTest, WordTimesMatchWhisperCppDtwTimestamps)
{
    const std::string note = mlrt::WhisperConverter::alignmentNote(ggml());
    EXPECT_NE(note.find(std::string("preset for ") + GetParam().presetName), std::string::npos) << note;
    const std::vector<float> samples = audio();
    const std::vector<TimedToken> reference = whisperCppTokens(ggml(), GetParam().preset, samples);
    const std::vector<WordTiming> words = sottovoxWords(samples);
    ASSERT_FALSE(reference.empty());
    ASSERT_FALSE(words.empty());

    // whisper.cpp times each text token by the decoder row that reads it, where the path enters that row;
    // the row that reads token a - 1 predicts token a. So a word whose tokens are [a, b) starts at token
    // a - 1's time (a window's first word has none: whisper.cpp's path always enters its first row at
    // frame 0) and ends at token b - 1's. Punctuation merged into a word keeps the word's own times.
    WordSplit split; // as Sottovox splits them, where timestamps part the segments
    for (size_t from = 0; from < reference.size();) {
        std::vector<std::int64_t> segmentTokens;
        for (; from < reference.size() && (segmentTokens.empty() || reference[from].segment == reference[from - 1].segment); ++from)
            segmentTokens.push_back(reference[from].id);
        const WordSplit segmentWords = tokenizer->splitIntoWords(segmentTokens);
        split.first.insert(split.first.end(), segmentWords.first.begin(), segmentWords.first.end());
        split.second.insert(split.second.end(), segmentWords.second.begin(), segmentWords.second.end());
    }
    size_t next = 0, piece = 0, agreeing = 0;
    std::ostringstream table;
    std::optional<float> previousEnd;
    for (const WordTiming& word : words) {
        ASSERT_LE(next + word.tokens.size(), reference.size()) << "Sottovox said more than whisper.cpp";
        for (size_t i = 0; i < word.tokens.size(); ++i)
            ASSERT_EQ(word.tokens[i], reference[next + i].id) << "the two sides decoded different tokens at " << next + i;
        std::optional<size_t> first, last; // the word's own tokens, without its punctuation
        for (size_t covered = 0; covered < word.tokens.size() && piece < split.second.size(); covered += split.second[piece++].size())
            if (!isPunctuation(split.first[piece])) {
                first = first.value_or(next + covered);
                last = next + covered + split.second[piece].size() - 1;
            }
        ASSERT_TRUE(first && last) << word.word;
        const std::optional<float> start = *first ? std::optional<float>(reference[*first - 1].time) : std::nullopt;
        const float end = reference[*last].time;
        const bool startAgrees = !start || std::abs(word.start - *start) <= frame + 1e-3f;
        const bool endAgrees = std::abs(word.end - end) <= frame + 1e-3f;
        agreeing += startAgrees && endAgrees ? 1 : 0;
        table << "'" << word.word << "' " << word.start << "-" << word.end << " whisper.cpp " << start.value_or(-1.0f) << "-" << end
              << "\n";
        // whisper.cpp's path is clear: every word ends later than the one before.
        if (previousEnd) {
            EXPECT_GT(end, *previousEnd) << table.str();
        }
        previousEnd = end;
        next += word.tokens.size();
    }
    EXPECT_EQ(next, reference.size()) << "whisper.cpp said more than Sottovox";
    const double agreement = double(agreeing) / double(words.size());
    RecordProperty("agreement", std::to_string(agreement));
    std::cout << GetParam().name << ": " << agreeing << " of " << words.size() << " words within one frame\n" << table.str();
    EXPECT_GE(agreement, 0.95) << table.str();
}

// The decoder's alignment output itself: each row that reads a coded step peaks where the model's alignment
// heads look, and only there; one head of the wrong kind in the average moves a row by most of a frame.
TEST_P(AlignmentHeadsOracleTest, AlignmentRowsPeakWhereTheAlignmentHeadsLook)
{
    using namespace mlrt;
    auto load = [&](const char* name) { return Model::load(model(name), ModelConfiguration{ComputeUnits::cpuOnly, threads}); };
    auto mel = load("MelSpectrogram");
    auto encoder = load("AudioEncoder");
    auto decoder = load("TextDecoder");
    ASSERT_TRUE(mel && encoder && decoder);
    MultiArray samples = MultiArray::make({480000}, ElementType::float32).value();
    const std::vector<float> spoken = audio();
    std::memcpy(samples.data(), spoken.data(), spoken.size() * sizeof(float));
    auto features = mel.value().predict(DictionaryFeatureProvider({{"audio", FeatureValue(samples)}}));
    ASSERT_TRUE(features);
    const FeatureValue melFeatures = *features.value().featureValue("melspectrogram_features");
    auto embeds = encoder.value().predict(DictionaryFeatureProvider({{"melspectrogram_features", melFeatures}}));
    ASSERT_TRUE(embeds);
    const MultiArray encoded = *embeds.value().multiArray("encoder_output_embeds");

    DecoderState state = DecoderState::make(decoder.value().modelDescription()).value();
    const std::vector<int32_t> prompt{50258, 50259, 50359}; // start of transcript, English, transcribe
    const std::vector<double> expected = TinyWhisperModel::alignmentFrames();
    std::vector<double> peaks;
    int32_t token = prompt.front();
    for (int32_t position = 0; position < 40 && token != 50257; ++position) {
        if (position < int32_t(prompt.size()))
            token = prompt[size_t(position)];
        auto outputs = decoder.value().predict(*state.inputs(token, position, encoded));
        ASSERT_TRUE(outputs) << outputs.error().message;
        const MultiArray logits = *outputs.value().multiArray("logits");
        const MultiArray row = *outputs.value().multiArray("alignment_heads_weights");
        int64_t top = 0;
        for (int64_t f = 1; f < row.count(); ++f)
            top = row.value(f) > row.value(top) ? f : top;
        if (row.value(top) > 0.05) { // a coded step: where the row's mass around its top lies
            double mass = 0, moment = 0;
            for (int64_t f = std::max<int64_t>(0, top - 15); f < std::min<int64_t>(row.count(), top + 16); ++f) {
                mass += row.value(f);
                moment += double(f) * row.value(f);
            }
            peaks.push_back(moment / mass);
            EXPECT_GT(mass, 0.95) << "position " << position;
        } else { // any other step looks everywhere alike
            EXPECT_LT(row.value(top), 3.0 / double(row.count())) << "position " << position;
        }
        state.store(outputs.value(), position);
        int32_t best = 0;
        for (int32_t v = 1; v < int32_t(logits.count()); ++v)
            best = logits.value(v) > logits.value(best) ? v : best;
        if (position + 1 >= int32_t(prompt.size()))
            token = best;
    }
    ASSERT_EQ(peaks.size(), expected.size());
    for (size_t k = 0; k < peaks.size(); ++k)
        EXPECT_NEAR(peaks[k], expected[k], 0.25) << "coded step " << k;
}
