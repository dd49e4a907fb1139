// A job run by the app's Sottovox runner (engine set-up, decoding, segment and word records in a real store)
// against its peers, in paired, alternating runs with the same threads:
//   - whisper.cpp on the same generated base-sized model and the same 60 s flite file, greedy, word
//     timestamps on, no temperature fallback; model load is in both sides (the app job loads its engine,
//     the peer runs whisper_init + whisper_full + whisper_free) or out of both (a loaded engine against
//     whisper_full on a loaded context); compared per window and per decoded token;
//   - the stages of those runs from each side's own counters: load, mel, encoder per window, decoder per
//     position, sampling per token. whisper.cpp's encoder also projects the cross-attention keys and
//     values, which ours does in the first decoder step of a window. The generated model says one fixed
//     phrase in every window on both sides, and whisper.cpp carries no text into the next window's prompt
//     (Sottovox carries none), so both decode the same positions per window; Sottovox seeks to the end of
//     a window's last word and so runs one window more than whisper.cpp on this file, which the per-window
//     figures divide out and the per-token ones (over each side's own token count) do not;
//   - sottovox-cli on the same file with the same options: what the runner's record writes add.
// Usage: sottovox_job_bench [threads] [pairs] [flash]   (defaults 4, 3, 1; the runner's engine uses its default of 4)
//   flash 1 runs whisper.cpp as it comes (flash attention on); 0 turns it off, so whisper.cpp does the same
//   attention maths as our graphs, which are checked against that path.
#include "BaseSizedSpeech.h"
#include "PairedTimer.h"
#include "WhisperCppStages.h"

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

#include "mlrt/CpuBackend.h"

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
    const bool flash = argc > 3 ? std::atoi(argv[3]) != 0 : true;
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

    const sottovox::DecodingOptions options = SottovoxTranscribeVM::decodingOptions(settings, "en");
    sottovox::SottovoxConfig config = SottovoxTranscribeVM::engineConfig(row, settings);
    config.verbose = false;
    auto engine = sottovox::Sottovox::create(config).value();

    whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    whisper_context_params contextParams = whisper_context_default_params();
    contextParams.use_gpu = false;
    contextParams.flash_attn = flash;
    mlrt::CpuBackend::required(); // whisper.cpp takes ggml's CPU backend from the registry
    const auto loadWhisper = [&] { return whisper_init_from_file_with_params(ggml.c_str(), contextParams); };
    whisper_context* whisper = loadWhisper();
    whisper_full_params full = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    full.n_threads = threads;
    full.language = "en";
    full.token_timestamps = true;
    full.temperature_inc = 0.0f;
    full.n_max_text_ctx = 0;
    full.print_progress = full.print_realtime = full.print_timestamps = false;
    int theirWindows = 0;
    full.encoder_begin_callback = [](whisper_context*, whisper_state*, void* windows) {
        ++*static_cast<int*>(windows);
        return true;
    };
    full.encoder_begin_callback_user_data = &theirWindows;
    const auto transcribeWhisper = [&](whisper_context* loaded) {
        theirWindows = 0;
        whisper_reset_timings(loaded);
        whisper_full(loaded, full, samples.data(), int(samples.size()));
    };

    Pairs jobWindow, jobToken, runWindow, runToken, load, mel, encoder, decoder, sampling, records;
    sottovox::TranscriptionTimings ours;
    WhisperCppStages theirs;
    std::int64_t ourTokens = 0, theirTokens = 0;
    for (int i = 0; i < pairs; ++i) {
        // Load in both: a fresh runner against whisper_init + whisper_full + whisper_free.
        double job = 0, peer = 0;
        alternate(i, [&] { job = seconds([&] { runJob(context, settings, row, wav); }); },
                  [&] {
                      peer = seconds([&] {
                          whisper_context* fresh = loadWhisper();
                          transcribeWhisper(fresh);
                          whisper_free(fresh);
                      });
                  });
        // Load in neither, and each side's stage counters of that run.
        double run = 0, peerRun = 0;
        alternate(i,
                  [&] {
                      run = seconds([&] {
                          const auto result = engine->transcribeFileToResult(wav.toStdString(), options).value();
                          ours = result->timings();
                          ourTokens = 0;
                          for (const auto& segment : result->segments())
                              ourTokens += std::int64_t(segment.tokens.size());
                      });
                  },
                  [&] {
                      peerRun = seconds([&] { transcribeWhisper(whisper); });
                      theirs = WhisperCppStages::read(whisper);
                      theirTokens = 0;
                      for (int s = 0; s < whisper_full_n_segments(whisper); ++s)
                          theirTokens += whisper_full_n_tokens(whisper, s);
                  });
        const double ourWindows = ours.totalEncodingRuns;
        jobWindow.add(job / ourWindows, peer / theirWindows);
        jobToken.add(job / double(std::max<std::int64_t>(ourTokens, 1)), peer / double(std::max<std::int64_t>(theirTokens, 1)));
        runWindow.add(run / ourWindows, peerRun / theirWindows);
        runToken.add(run / double(std::max<std::int64_t>(ourTokens, 1)), peerRun / double(std::max<std::int64_t>(theirTokens, 1)));
        // Each window's last prediction ends the loop and is not counted among its loops.
        const double ourPositions = ours.totalDecodingLoops + ourWindows;
        const double loaded = seconds([&] { whisper_free(loadWhisper()); });
        load.add(ours.modelLoading, loaded);
        mel.add(ours.logmels / ourWindows, theirs.melMs * 1e-3 / theirWindows);
        encoder.add(ours.encoding / ourWindows, theirs.encodeMs * 1e-3 / std::max(theirs.encodes, 1));
        decoder.add(ours.decodingPredictions / ourPositions, theirs.decoderMs() * 1e-3 / std::max(theirs.decoderTokens(), 1));
        sampling.add((ours.decodingFiltering + ours.decodingSampling) / ourPositions,
                     theirs.sampleMs * 1e-3 / std::max(theirs.decoderTokens(), 1));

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
    std::printf("threads %d, whisper.cpp flash attention %s\n", threads, flash ? "on" : "off");
    std::printf("sottovox: %.0f windows, %lld tokens, %.0f decoder positions, %.0f fallbacks\n", ours.totalEncodingRuns,
                static_cast<long long>(ourTokens), ours.totalDecodingLoops + ours.totalEncodingRuns, ours.totalDecodingFallbacks);
    std::printf("whisper.cpp: %d windows, %lld tokens, %d decoder positions\n", theirWindows, static_cast<long long>(theirTokens),
                theirs.decoderTokens());
    jobWindow.print("with load: app job, per window", "ours");
    jobToken.print("with load: app job, per token", "ours");
    runWindow.print("no load: engine run, per window", "ours");
    runToken.print("no load: engine run, per token", "ours");
    load.print("stage: model load", "ours");
    mel.print("stage: mel, per window", "ours");
    encoder.print("stage: encoder, per window", "ours");
    decoder.print("stage: decoder, per position", "ours");
    sampling.print("stage: sampling, per position", "ours");
    std::printf("%-38s app job %8.2f ms  sottovox-cli %8.2f ms  median ratio %.3f\n", "app job vs sottovox-cli",
                median(records.ours) * 1e3, median(records.theirs) * 1e3, median(records.ratios));
    whisper_free(whisper);
    return 0;
}
