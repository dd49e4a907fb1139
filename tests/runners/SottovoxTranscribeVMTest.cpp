/*
 * Runs the transcription runner over a small converted model and a real store file, then checks
 * what it shows and what it writes. A run goes from the catalogue row's folder through engine
 * setup and decoding to segments on the job, with stateChanged sent along the way and a completion
 * callback at the end. The later tests skip the runner's own run and check the static helpers that
 * turn settings and vocabulary into engine options. The fixture's row and settings are shared by
 * each run within a test, so changing them between runs changes what the next run loads.
 */
#include "ConvertedTinyModel.h"
#include "EventWait.h"
#include "FakeAudioInputs.h"
#include "FakeScheduler.h"
#include "StoreFixture.h"

#include "engines/runners/SottovoxPrompt.h"
#include "engines/runners/SottovoxTranscribeVM.h"
#include "model/ModelContext.h"
#include "model/SottovoxModel.h"
#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"
#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"

#include "sottovox/LogitsFiltering.h"
#include "sottovox/Sottovox.h"
#include "sottovox/TextDecoder.h"

#include <QDir>

#include <algorithm>
#include <mutex>

namespace {

// A job in a real store file, the settings, and a downloaded catalogue row pointing at the converted model.
class SottovoxTranscribeVMTest : public StoreFixture {
protected:
    void SetUp() override
    {
        // The shared model is checked first: if its preparation failed, the test stops here with
        // that reason and not with a confusing engine error later.
        ASSERT_EQ(ConvertedTinyModel::shared().problem(), "");
        context = openStore();
        ASSERT_TRUE(context);
        settings = std::make_unique<SystemSettingVM>(*context, scheduler, microphones);
        settings->setCachePrefill(false); // fed its whole prompt, the tiny model says its phrase
        job = new TranscribeJob(JobType::audio, QStringLiteral("Talk"), QString(), QStringLiteral("/media/talk.wav"));
        context->insert(job);
        // save yields something that tests true on failure, hence the ASSERT_FALSE.
        ASSERT_FALSE(context->save());
        row = std::make_unique<SottovoxModel>(QStringLiteral("tiny"), QStringLiteral("Tiny"),
                                              QStringLiteral("8 MB"), std::nullopt, QStringLiteral("tiny"), true,
                                              std::nullopt, ModelType::whisper);
        // The folder name holds the whole path of the converted model, and engineConfig passes it
        // on unchanged as modelFolder.
        row->setModelFolderName(QString::fromStdString(ConvertedTinyModel::shared().folder()));
    }

    // Returns whether the completion callback arrived in time, not whether the transcription
    // worked: it is also true after a failed setup, so callers must check hasError themselves.
    bool run(SottovoxTranscribeVM& runner, const QString& language = QStringLiteral("en"))
    {
        bool finished = false;
        runner.transcribe(QUrl::fromLocalFile(QString::fromStdString(ConvertedTinyModel::shared().speech())), row.get(),
                          language, [&] { finished = true; });
        return processEventsUntil([&] { return finished; });
    }

    // Reads the segments through a second context on the same file, so the result shows what was
    // really written and not the objects the runner holds in memory.
    QList<TranscribeSegment*> storedSegments()
    {
        Result<std::unique_ptr<ModelContext>> opened = ModelContext::open(storePath(), secrets);
        EXPECT_TRUE(opened.ok());
        if (!opened)
            return {};
        // Kept in a member so that the context outlives the pointers returned here; another call
        // replaces it, so don't hold on to an earlier list.
        reader = std::move(opened.value());
        QList<TranscribeSegment*> segments = reader->fetchAll<TranscribeSegment>().value();
        // Positions give the order, as the fetch is not asked for one.
        std::sort(segments.begin(), segments.end(),
                  [](TranscribeSegment* a, TranscribeSegment* b) { return a->position() < b->position(); });
        return segments;
    }

    // Declaration order matters: members are destroyed in reverse, so settings, built from the
    // context, the scheduler and the microphones, goes before them.
    FakeScheduler scheduler;
    FakeAudioInputs microphones{{}};
    std::unique_ptr<ModelContext> context;
    std::unique_ptr<ModelContext> reader;
    std::unique_ptr<SystemSettingVM> settings;
    TranscribeJob* job = nullptr;
    std::unique_ptr<SottovoxModel> row;
};

} // namespace

TEST_F(SottovoxTranscribeVMTest, WritesSegmentsAndWordsWhileTheEngineDecodes)
{
    SottovoxTranscribeVM runner(*context, job, settings.get());
    QList<double> progress;
    QStringList labels;
    qsizetype segmentsWhileRunning = 0;
    // Each state change is sampled as it happens. Repeated labels are folded into one entry, and
    // the optional label is tested before it is read.
    QObject::connect(&runner, &SottovoxTranscribeVM::stateChanged, [&] {
        progress << runner.transcriptionProgress();
        if (runner.transcriptionProgressLabel() && (labels.isEmpty() || labels.last() != *runner.transcriptionProgressLabel()))
            labels << *runner.transcriptionProgressLabel();
        // Taking the highest count while the run is still active shows that segments reach the job
        // during decoding, not in one batch at the end.
        if (runner.isTranscribing())
            segmentsWhileRunning = std::max(segmentsWhileRunning, job->segments().size());
    });

    ASSERT_TRUE(run(runner));
    EXPECT_FALSE(runner.hasError()) << runner.errorMessage().value_or("").toStdString();
    EXPECT_FALSE(runner.isCancelled());
    EXPECT_FALSE(runner.isTranscribing());
    EXPECT_GT(segmentsWhileRunning, 0);
    EXPECT_TRUE(labels.contains("Converting Audio...")) << labels.join("|").toStdString();
    EXPECT_TRUE(labels.contains("Transcribing..."));
    EXPECT_TRUE(labels.contains("Finished..."));
    EXPECT_EQ(progress.last(), 1.0);
    EXPECT_NE(runner.transcription().indexOf("quick brown fox"), -1) << runner.transcription().toStdString();
    EXPECT_EQ(job->language(), QStringLiteral("en"));
    ASSERT_TRUE(runner.timings());

    const QList<TranscribeSegment*> segments = storedSegments();
    ASSERT_GE(segments.size(), 2);
    EXPECT_EQ(segments[0]->text(), "The quick brown fox,");
    // Word positions run on across segments and start at 1, while segment positions start at 0. If
    // the first segment has four words, the second one's first word must be 5.
    qint64 wordPosition = 0;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        EXPECT_EQ(segments[i]->position(), i);
        EXPECT_FLOAT_EQ(segments[i]->duration(), segments[i]->end() - segments[i]->start());
        for (TranscribeWord* word : segments[i]->orderedWords()) {
            EXPECT_EQ(word->position(), ++wordPosition);
            EXPECT_LE(word->start(), word->end());
        }
    }

    // A second run on the same runner reloads the unloaded models and numbers from the start again.
    ASSERT_TRUE(run(runner));
    EXPECT_FALSE(runner.hasError()) << runner.errorMessage().value_or("").toStdString();
}

TEST_F(SottovoxTranscribeVMTest, CancelStopsTheRunAndDropsLaterSegments)
{
    settings->setCachePrefill(true); // random text with fallbacks: long enough to stop midway
    SottovoxTranscribeVM runner(*context, job, settings.get());
    bool finished = false;
    bool cancelledWhileRunning = false;
    QObject::connect(&runner, &SottovoxTranscribeVM::stateChanged, [&] {
        // The flag is set before the cancel, so a stateChanged sent from inside
        // cancelTranscription finds it set and does not cancel a second time.
        if (!cancelledWhileRunning && runner.transcriptionProgressLabel() == QStringLiteral("Transcribing...")) {
            cancelledWhileRunning = true;
            runner.cancelTranscription();
        }
    });
    runner.transcribe(QUrl::fromLocalFile(QString::fromStdString(ConvertedTinyModel::shared().speech())), row.get(),
                      QStringLiteral("en"), [&] { finished = true; });
    // The completion callback comes after a cancelled run too, so waiting for it is enough to know
    // the run has ended.
    ASSERT_TRUE(processEventsUntil([&] { return finished; }));
    EXPECT_TRUE(cancelledWhileRunning);
    EXPECT_TRUE(runner.isCancelled());
    EXPECT_FALSE(runner.hasError()) << runner.errorMessage().value_or("").toStdString();
    EXPECT_FALSE(runner.isTranscribing());
    // A cancelled run puts progress back to 0 and leaves no segments on the job, and it does not
    // count as an error.
    EXPECT_EQ(runner.transcriptionProgress(), 0);
    EXPECT_TRUE(job->segments().isEmpty());
}

TEST_F(SottovoxTranscribeVMTest, SetupFailuresAreReported)
{
    const QString empty = QString::fromStdString(ConvertedTinyModel::shared().scratch()) + "/no-models";
    // The folder exists but holds no models, so this case gets past the unset-folder check and
    // fails on the first model file looked for.
    QDir().mkpath(empty);
    struct Case {
        const char* name;
        std::optional<QString> folder;
        // The two failures are worded differently: an unset folder is refused before the engine is
        // set up, while a missing file is reported by the setup itself.
        QString message;
    } cases[] = {
        {"never downloaded", std::nullopt, "Transcription failed: Model folder is not set."},
        {"folder without models", empty, "Failed to set up Sottovox: Model file not found at " + empty + "/MelSpectrogram.mlmodelc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        row->setModelFolderName(c.folder);
        SottovoxTranscribeVM runner(*context, job, settings.get());
        // Even a failed setup must call the completion callback, or whoever waits for it would
        // hang.
        ASSERT_TRUE(run(runner));
        EXPECT_TRUE(runner.hasError());
        EXPECT_EQ(runner.errorMessage(), c.message);
        EXPECT_FALSE(runner.isTranscribing());
    }
}

TEST_F(SottovoxTranscribeVMTest, ARunWithAnotherModelFolderLoadsThatFolderInsteadOfTheEngineItHas)
{
    const QString good = QString::fromStdString(ConvertedTinyModel::shared().folder());
    const QString empty = QString::fromStdString(ConvertedTinyModel::shared().scratch()) + "/other-model";
    QDir().mkpath(empty);
    // One runner serves all three runs, because the test is about the engine it keeps between
    // them.
    SottovoxTranscribeVM runner(*context, job, settings.get());
    ASSERT_TRUE(run(runner));
    ASSERT_FALSE(runner.hasError()) << runner.errorMessage().value_or("").toStdString();

    row->setModelFolderName(empty);
    // An error is the proof here: had the runner reused the engine from the first run, this run
    // would have succeeded.
    ASSERT_TRUE(run(runner));
    EXPECT_TRUE(runner.hasError());
    EXPECT_EQ(runner.errorMessage(), "Failed to set up Sottovox: Model file not found at " + empty + "/MelSpectrogram.mlmodelc");

    row->setModelFolderName(good);
    // Going back to the good folder shows that a failed load does not stick to the runner.
    ASSERT_TRUE(run(runner));
    EXPECT_FALSE(runner.hasError()) << runner.errorMessage().value_or("").toStdString();
}

TEST_F(SottovoxTranscribeVMTest, EngineSettingsComeFromTheRowAndTheSettings)
{
    settings->setAudioEncoder(ComputeUnits::cpu);
    settings->setTextDecoder(ComputeUnits::gpu);
    const sottovox::SottovoxConfig config = SottovoxTranscribeVM::engineConfig(*row, *settings);
    // The row's id "tiny" becomes the engine's longer model name.
    EXPECT_EQ(config.model, "openai_whisper-tiny");
    EXPECT_EQ(config.modelFolder, ConvertedTinyModel::shared().folder());
    // The models are already in the row's folder, so the engine must not fetch them.
    EXPECT_FALSE(config.download);
    ASSERT_TRUE(config.computeOptions);
    // Encoder and decoder units are set to different values so that a mix-up between the two would
    // show.
    EXPECT_EQ(config.computeOptions->audioEncoderCompute, mlrt::ComputeUnits::cpuOnly);
    EXPECT_EQ(config.computeOptions->textDecoderCompute, mlrt::ComputeUnits::cpuAndGPU);
    EXPECT_EQ(config.computeOptions->prefillCompute, mlrt::ComputeUnits::cpuOnly);
    // The spectrogram follows the encoder: off the card with it, else on the card when there is one.
    EXPECT_EQ(config.computeOptions->melCompute, mlrt::ComputeUnits::cpuOnly);
    settings->setAudioEncoder(ComputeUnits::all);
    EXPECT_EQ(SottovoxTranscribeVM::engineConfig(*row, *settings).computeOptions->melCompute, mlrt::ComputeUnits::cpuAndGPU);

    SottovoxModel unknown(QStringLiteral("not-a-row"), "Other", "1 MB", std::nullopt, "x", true, std::nullopt, ModelType::whisper);
    // A row whose id is not recognised leaves the model name unset instead of passing the id
    // through.
    EXPECT_FALSE(SottovoxTranscribeVM::engineConfig(unknown, *settings).model);

    // "auto" is not handed on as a language: the language stays unset and detection is switched
    // on. A real code such as "en" does the opposite.
    const sottovox::DecodingOptions automatic = SottovoxTranscribeVM::decodingOptions(*settings, QStringLiteral("auto"));
    EXPECT_FALSE(automatic.language);
    EXPECT_TRUE(automatic.detectLanguage);
    EXPECT_TRUE(automatic.wordTimestamps);
    EXPECT_FALSE(automatic.chunkingStrategy);
    const sottovox::DecodingOptions english = SottovoxTranscribeVM::decodingOptions(*settings, QStringLiteral("en"));
    EXPECT_EQ(english.language, "en");
    EXPECT_FALSE(english.detectLanguage);
    EXPECT_EQ(english.usePrefillCache, settings->cachePrefill());
}

namespace {

// Keeps the tokens the decoder had read when it first chose a token: the window's prompt.
class PromptRecorder : public sottovox::LogitsFiltering {
public:
    // Called as a logits filter but leaves the logits alone; it is here just to see the tokens.
    void maskLogits(const mlrt::MultiArray&, const std::vector<std::int64_t>& tokens) const override
    {
        std::lock_guard lock(m_mutex);
        // The first non-empty list is kept. Later calls also carry tokens chosen since, which
        // would no longer be the bare prompt.
        if (m_first.empty())
            m_first = tokens;
    }
    std::vector<std::int64_t> first() const
    {
        std::lock_guard lock(m_mutex);
        return m_first;
    }

private:
    // Both members are mutable because maskLogits is const in the interface, yet has to lock and
    // store.
    mutable std::mutex m_mutex;
    mutable std::vector<std::int64_t> m_first;
};

}

// The runner's options with the vocabulary, handed to the real engine over the converted model: the decoder reads
// the mark of previous text, the terms' tokens, then the start of the transcript.
TEST_F(SottovoxTranscribeVMTest, TheVocabularysTokensReachTheDecoder)
{
    const auto recorder = std::make_shared<PromptRecorder>();
    sottovox::SottovoxConfig config = SottovoxTranscribeVM::engineConfig(*row, *settings);
    // The recorder goes in through the engine's own filter list, so the tokens are seen where the
    // decoder uses them and not where the options are built.
    config.logitsFilters = std::vector<std::shared_ptr<sottovox::LogitsFiltering>>{recorder};
    auto created = sottovox::Sottovox::create(config);
    ASSERT_TRUE(created) << created.error().message();
    const std::shared_ptr<sottovox::Sottovox> engine = created.value();
    ASSERT_TRUE(engine->tokenizer());
    const sottovox::WhisperTokenizer& tokenizer = *engine->tokenizer();

    const sottovox::DecodingOptions plain = SottovoxTranscribeVM::decodingOptions(*settings, QStringLiteral("en"));
    // A vocabulary of nothing but white space must leave the options equal to the plain ones,
    // without an empty prompt.
    EXPECT_EQ(SottovoxTranscribeVM::withVocabulary(plain, engine->tokenizer().get(), QStringLiteral(" \n")), plain);
    const sottovox::DecodingOptions options =
        SottovoxTranscribeVM::withVocabulary(plain, engine->tokenizer().get(), QStringLiteral("Anna Lindqvist\n\n Scrivora \n"));
    const auto outcome = engine->transcribeFile(ConvertedTinyModel::shared().speech(), options);
    ASSERT_TRUE(outcome) << outcome.error().message();

    std::vector<std::int64_t> expected{tokenizer.specialTokens().startOfPreviousToken};
    // The leading space belongs to the encoded text; without it the first term could split into
    // other tokens and the comparison would fail.
    const std::vector<std::int64_t> terms = tokenizer.encodeText(" Anna Lindqvist, Scrivora");
    expected.insert(expected.end(), terms.begin(), terms.end());
    expected.push_back(tokenizer.specialTokens().startOfTranscriptToken);
    const std::vector<std::int64_t> seen = recorder->first();
    // The length has to be checked first, since the next line takes that many tokens from the
    // front. More prompt tokens may follow the start of the transcript, so just the front is
    // compared.
    ASSERT_GE(seen.size(), expected.size());
    EXPECT_EQ(std::vector<std::int64_t>(seen.begin(), seen.begin() + std::ptrdiff_t(expected.size())), expected);
}

TEST_F(SottovoxTranscribeVMTest, ALongVocabularyIsCutAtAWholeTermWithinThePromptsLimit)
{
    auto created = sottovox::Sottovox::create(SottovoxTranscribeVM::engineConfig(*row, *settings));
    ASSERT_TRUE(created) << created.error().message();
    const sottovox::WhisperTokenizer& tokenizer = *created.value()->tokenizer();
    QStringList lines;
    // Sixty numbered terms are more than the prompt can hold, and the numbers show exactly where
    // the list was cut.
    for (int i = 1; i <= 60; ++i)
        lines << QStringLiteral("Lindqvist %1").arg(i);
    const SottovoxPrompt::Tokens prompt = SottovoxPrompt::make(tokenizer, lines.join('\n'));
    // The bounds make sure that a cut took place and that a useful part was left; otherwise the
    // checks below could pass on an empty or a full list.
    ASSERT_GT(prompt.cut.used, 5);
    ASSERT_LT(prompt.cut.used, 60);
    // The kept text must be the first terms in full: with 20 used it would end in "Lindqvist 20",
    // never partway through a term.
    EXPECT_EQ(prompt.cut.prompt, lines.first(prompt.cut.used).join(", "));
    EXPECT_LE(prompt.tokens.size(), sottovox::TextDecoder::previousTextLimit);
    // The tokens must match a fresh encoding of the cut text, which rules out a token list chopped
    // to length on its own.
    EXPECT_EQ(prompt.tokens, tokenizer.encodeText(' ' + prompt.cut.prompt.toStdString()));
}
