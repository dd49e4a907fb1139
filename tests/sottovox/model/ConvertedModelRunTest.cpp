/*
 * Loads the converted model files into the separate wrappers and runs them, once through a whole
 * transcription task and once call by call from audio to detected language. The suite writes a
 * tiny model, converts it and speaks a sentence into a temporary folder a single time, and both
 * tests read from there. Each test builds its own components with `load()`, so decoder state does
 * not pass from one to the other.
 */
#include "SpeechFixture.h"
#include "TinyWhisperModel.h"

#include "sottovox/AudioEncoder.h"
#include "sottovox/AudioProcessor.h"
#include "sottovox/FeatureExtractor.h"
#include "sottovox/GreedyTokenSampler.h"
#include "sottovox/TranscribeTask.h"
#include "sottovox/WhisperTokenizerWrapper.h"

#include "mlrt/whisper/WhisperConverter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sottovox;

namespace {

// A tiny model converted once, and a few seconds of flite speech.
class ConvertedModelRunTest : public ::testing::Test {
protected:
    // The order matters: the converter reads the ggml file written just before. Writing and
    // speaking return a status that is set on error, hence ASSERT_FALSE, while the converter's
    // result is true on success.
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        const std::string ggml = s_dir->filePath("tiny.ggml").toStdString();
        ASSERT_FALSE(TinyWhisperModel::write(QString::fromStdString(ggml)));
        ASSERT_TRUE(mlrt::WhisperConverter::convert(ggml, folder(), 2));
        ASSERT_FALSE(SpeechFixture::speak(s_dir->filePath("speech.wav"), "The quick brown fox jumps over the lazy dog.", 4.0));
    }
    // Deleting the QTemporaryDir also removes the folder with the model and the speech.
    static void TearDownTestSuite() { delete s_dir; }

    // Valid only between suite set-up and tear-down, as it reads `s_dir`.
    static std::string folder() { return s_dir->filePath("converted").toStdString(); }
    static std::string model(const char* name) { return folder() + "/" + name + ".mlmodelc"; }

    // Builds a fresh set of wrappers, all on the CPU. The decoder needs more than its own model:
    // the prefill model and the tokenizer are attached to it here, and the same tokenizer object
    // goes into the returned components. Failures are EXPECTs because the function returns a
    // value.
    TranscribeTask::Components load()
    {
        auto mel = std::make_shared<FeatureExtractor>();
        auto encoder = std::make_shared<AudioEncoder>();
        auto decoder = std::make_shared<TextDecoder>();
        EXPECT_FALSE(mel->loadCompiledModel(model("MelSpectrogram"), mlrt::ComputeUnits::cpuOnly, false, 2));
        EXPECT_FALSE(encoder->loadCompiledModel(model("AudioEncoder"), mlrt::ComputeUnits::cpuOnly, false, 2));
        EXPECT_FALSE(decoder->loadCompiledModel(model("TextDecoder"), mlrt::ComputeUnits::cpuOnly, false, 2));
        decoder->prefillData = std::make_shared<TextDecoderContextPrefill>();
        EXPECT_FALSE(decoder->prefillData->loadCompiledModel(model("TextDecoderContextPrefill"), mlrt::ComputeUnits::cpuOnly, false, 2));
        auto bpe = BpeTokenizer::load(folder());
        EXPECT_TRUE(bpe);
        auto tokenizer = std::make_shared<WhisperTokenizerWrapper>(bpe.value(), folder());
        decoder->tokenizer = tokenizer;
        // The flag is derived from the width of the logits: 51864 counts as a model for one
        // language, any other width as multilingual. It can be read only after the decoder's model
        // is loaded.
        decoder->isModelMultilingual = decoder->logitsDimension() != 51864;
        return {mel, encoder, decoder, std::make_shared<SegmentSeeker>(), tokenizer};
    }

    // Static because the suite's set-up runs before any fixture object exists; a pointer so that
    // tear-down decides when the folder goes.
    static QTemporaryDir* s_dir;
};

QTemporaryDir* ConvertedModelRunTest::s_dir = nullptr;

} // namespace

TEST_F(ConvertedModelRunTest, SegmentsAndWordsLieInsideTheAudio)
{
    auto audio = AudioProcessor::readAudioSamples(s_dir->filePath("speech.wav").toStdString(), ChannelMode::sumChannels());
    ASSERT_TRUE(audio);
    // Samples to seconds at 16000 Hz: 64000 samples give 4.0 s, the upper bound for the segment
    // ends below.
    const float duration = float(audio.value().size()) / 16000.0f;
    // Runs with and without the prefill cache must both keep the time bounds. A new task with
    // newly loaded components is made per pass, so the second pass starts without the first one's
    // caches.
    for (bool prefill : {true, false}) {
        TranscribeTask task(TranscriptionTimings{}, load());
        auto result = task.transcribeSamples(audio.value(), DecodingOptions{.usePrefillCache = prefill, .wordTimestamps = true});
        ASSERT_TRUE(result) << result.error().message();
        const auto segments = result.value()->segments();
        ASSERT_FALSE(segments.empty()) << prefill;
        for (const TranscriptionSegment& segment : segments) {
            EXPECT_GE(segment.start, 0.0f);
            EXPECT_LE(segment.start, segment.end);
            EXPECT_LE(segment.end, duration);
            // Words are optional in a segment, so this must stop the test before the loop
            // dereferences them.
            ASSERT_TRUE(segment.words);
            for (const WordTiming& word : *segment.words) {
                // Words are held to their segment, not just to the audio, so the two sets of times
                // must agree.
                EXPECT_GE(word.start, segment.start) << word.word;
                EXPECT_LE(word.end, segment.end) << word.word;
                EXPECT_LE(word.start, word.end) << word.word;
            }
        }
        EXPECT_EQ(result.value()->language(), "en");
        if (!prefill) { // fed the prompt itself, the model says its phrase
            EXPECT_NE(result.value()->text().find("quick brown fox"), std::string::npos) << result.value()->text();
        }
    }
}

TEST_F(ConvertedModelRunTest, LanguageDetectionAndWrapperQueriesOnTheRealModel)
{
    const auto components = load();
    EXPECT_EQ(components.textDecoder->kvCacheMaxSequenceLength(), 224);
    EXPECT_EQ(components.textDecoder->encoderOutputDim(), 1500);
    EXPECT_TRUE(components.textDecoder->hasAlignmentOutput());
    auto* encoder = dynamic_cast<AudioEncoder*>(components.audioEncoder.get());
    EXPECT_EQ(encoder->embeddingWidth(), 64);
    // 480000 samples are 30 s at 16000 Hz.
    auto audio = mlrt::MultiArray::make({480000}, mlrt::ElementType::float32).value();
    auto mel = components.featureExtractor->computeLogMel(audio, {});
    ASSERT_TRUE(mel);
    auto embeds = components.audioEncoder->encodeMelInput(mel.value(), {});
    ASSERT_TRUE(embeds);
    // The same `inputs` object goes through the prompt filling and then the language detection, so
    // the position checked at the end is the result of both calls.
    auto inputs = components.textDecoder->makeDecoderInputs({50258}).value();
    ASSERT_FALSE(components.textDecoder->fillPromptInputs(inputs, DecodingOptions{}));
    GreedyTokenSampler sampler(0.0f, 50257, DecodingOptions{});
    auto detected = components.textDecoder->identifyLanguage(embeds.value(), inputs, sampler);
    ASSERT_TRUE(detected);
    EXPECT_EQ(detected.value().language, "en");
    EXPECT_EQ(inputs.position(), 3);

    // An extractor without a model must answer with an error or an empty value. The failed load
    // comes before the good one, so this also checks that a failure does not block a later load on
    // the same object.
    FeatureExtractor empty;
    EXPECT_EQ(empty.computeLogMel(audio, {}).error().message(), "Models are unavailable");
    EXPECT_FALSE(empty.inputSampleCount());
    EXPECT_TRUE(empty.loadCompiledModel(model("Missing"), mlrt::ComputeUnits::cpuOnly, false));
    EXPECT_FALSE(empty.loadCompiledModel(model("MelSpectrogram"), mlrt::ComputeUnits::cpuOnly, true));
    EXPECT_FALSE(empty.model); // a prewarm load leaves the wrapper empty
}
