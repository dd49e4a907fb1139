// A job run by the app's Sottovox runner (engine set-up, decoding, segment and word records in a real store)
// against its peers, in paired, alternating runs with the same threads:
//   - whisper.cpp's whisper_full on the same generated base-sized model and the same 60 s flite file, greedy,
//     word timestamps on, no temperature fallback; compared per window and per decoded token;
//   - sottovox-cli on the same file with the same options: what the runner's record writes add.
// Usage: sottovox_job_bench [threads] [pairs]   (defaults 4, 3; the runner's engine uses its default of 4)
#include "BaseSizedSpeech.h"
#include "PairedTimer.h"

#include "../tests/sottovox/ChildProcess.h"

#include "engines/runners/SottovoxTranscribeVM.h"
#include "model/ModelContext.h"
#include "model/SottovoxModel.h"
#include "model/SystemSettingVM.h"
#include "model/TranscribeJob.h"

#include "sottovox/AudioProcessor.h"
#include "sottovox/Sottovox.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <whisper.h>

#include <cstdio>

using namespace PairedTimer;

namespace {

// One job through a fresh runner, so every run sets up its engine as the app's first run of a job does.
void runJob(ModelContext& context, SystemSettingVM& settings, SottovoxModel& row, const QString& wav)
{
    auto* job = new TranscribeJob(JobType::audio, "Talk", QString(), wav);
    context.insert(job);
    SottovoxTranscribeVM runner(context, job, &settings);
    QEventLoop loop;
    runner.transcribe(QUrl::fromLocalFile(wav), &row, "en", [&] { loop.quit(); });
    loop.exec();
    if (runner.hasError())
        std::fprintf(stderr, "runner: %s\n", qPrintable(runner.errorMessage().value_or("")));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int threads = argc > 1 ? std::atoi(argv[1]) : 4;
    const int pairs = argc > 2 ? std::atoi(argv[2]) : 3;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir dir;
    const std::optional<BaseSizedSpeech> files = BaseSizedSpeech::write(dir, threads);
    if (!files)
        return 1;
    const std::string& ggml = files->ggml;
    const std::string& folder = files->folder;
    const QString& wav = files->wav;
    const std::vector<float> samples =
        sottovox::AudioProcessor::readAudioSamples(wav.toStdString(), sottovox::ChannelMode::sumChannels()).value();

    auto store = ModelContext::open(dir.filePath("default.store"));
    if (!store) {
        std::fprintf(stderr, "no store\n");
        return 1;
    }
    ModelContext& context = *store.value();
    SystemSettingVM settings(context);
    settings.setCachePrefill(false); // the generated model then says its phrase, as a real model says the speech
    SottovoxModel row("base", "Base", "145 MB", std::nullopt, "openai_whisper-base", true, std::nullopt, ModelType::whisper);
    row.setModelFolderName(QString::fromStdString(folder));

    // Windows and tokens of our side, from the engine with the runner's own options.
    sottovox::SottovoxConfig config = SottovoxTranscribeVM::engineConfig(row, settings);
    config.verbose = false;
    auto engine = sottovox::Sottovox::create(config).value();
    const auto ours = engine->transcribeFileToResult(wav.toStdString(), SottovoxTranscribeVM::decodingOptions(settings, "en")).value();
    std::int64_t ourTokens = 0;
    for (const auto& segment : ours->segments())
        ourTokens += std::int64_t(segment.tokens.size());
    const double ourWindows = ours->timings().totalEncodingRuns;
    std::printf("sottovox: %.0f windows, %lld tokens, %.0f fallbacks\n", ourWindows, static_cast<long long>(ourTokens),
                ours->timings().totalDecodingFallbacks);
    engine.reset();

    whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    whisper_context_params contextParams = whisper_context_default_params();
    contextParams.use_gpu = false;
    whisper_context* whisper = whisper_init_from_file_with_params(ggml.c_str(), contextParams);
    whisper_full_params full = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    full.n_threads = threads;
    full.language = "en";
    full.token_timestamps = true;
    full.temperature_inc = 0.0f;
    full.print_progress = full.print_realtime = full.print_timestamps = false;
    int theirWindows = 0;
    full.encoder_begin_callback = [](whisper_context*, whisper_state*, void* windows) {
        ++*static_cast<int*>(windows);
        return true;
    };
    full.encoder_begin_callback_user_data = &theirWindows;
    std::int64_t theirTokens = 0;

    Pairs perWindow, perToken, records;
    for (int i = 0; i < pairs; ++i) {
        double job = 0, peer = 0;
        alternate(i, [&] { job = seconds([&] { runJob(context, settings, row, wav); }); },
                  [&] {
                      theirWindows = 0;
                      peer = seconds([&] { whisper_full(whisper, full, samples.data(), int(samples.size())); });
                      theirTokens = 0;
                      for (int s = 0; s < whisper_full_n_segments(whisper); ++s)
                          theirTokens += whisper_full_n_tokens(whisper, s);
                  });
        perWindow.add(job / ourWindows, peer / theirWindows);
        perToken.add(job / double(std::max<std::int64_t>(ourTokens, 1)), peer / double(std::max<std::int64_t>(theirTokens, 1)));
        double cli = 0;
        alternate(i, [&] { job = seconds([&] { runJob(context, settings, row, wav); }); },
                  [&] {
                      cli = seconds([&] {
                          ChildProcess::run({SOTTOVOX_CLI, "--model-folder", folder, "--language", "en", "--no-prefill-cache",
                                             "--threads", std::to_string(threads), wav.toStdString()});
                      });
                  });
        records.add(job, cli);
    }
    std::printf("whisper.cpp: %d windows, %lld tokens; threads %d\n", theirWindows, static_cast<long long>(theirTokens), threads);
    perWindow.print("app job vs whisper_full, per window", "app job");
    perToken.print("app job vs whisper_full, per token", "app job");
    std::printf("%-34s app job %8.2f ms  sottovox-cli %8.2f ms  median ratio %.3f\n", "app job vs sottovox-cli",
                median(records.ours) * 1e3, median(records.theirs) * 1e3, median(records.ratios));
    whisper_free(whisper);
    return 0;
}
