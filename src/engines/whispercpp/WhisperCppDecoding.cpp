/*
 * Turns a caller's options into whisper.cpp parameters, starting from the library's defaults for
 * the chosen sampling strategy and overwriting selected fields. The process-wide thread count
 * lives here too, but the parameter builder does not read it: the caller passes a count in, so one
 * job can use a different number.
 */
#include "engines/whispercpp/WhisperCppDecoding.h"

#include <atomic>

namespace WhisperCppDecoding {

namespace {

// Atomic, so that one thread may set it while another reads it; parameters already built keep
// their count.
std::atomic<int> chosenThreads{defaultThreadCount};

}

int threadCount()
{
    return chosenThreads.load();
}

void setThreadCount(int threads)
{
    chosenThreads.store(threads);
}

QByteArray languageCode(const std::optional<QString>& language)
{
    if (!language || *language == QLatin1String("auto"))
        return QByteArrayLiteral("auto");
    return language->toUtf8();
}

whisper_full_params parameters(const WhisperCppDecodeOptions& options, const QByteArray& language, int threads)
{
    // The match is exact and case-sensitive: "Beam" decodes greedily.
    const bool beam = options.decodingStrategy == QLatin1String("beam");
    whisper_full_params params = whisper_full_default_params(beam ? WHISPER_SAMPLING_BEAM_SEARCH
                                                                  : WHISPER_SAMPLING_GREEDY);
    params.n_threads = threads;
    params.offset_ms = 0;
    params.duration_ms = 0;
    params.translate = options.translate;
    params.no_timestamps = false;
    params.single_segment = false;
    params.print_special = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    params.token_timestamps = true;
    params.thold_pt = 0.01f;
    params.thold_ptsum = 0.01f;
    params.max_len = 0;
    params.split_on_word = true;
    params.max_tokens = 0;
    // At 50 encoder frames a second, 1500 frames cover 30 seconds of audio.
    params.audio_ctx = 1500;
    params.suppress_regex = nullptr;
    params.initial_prompt = initialPrompt;
    params.language = language.constData();
    params.suppress_blank = false;
    params.temperature = options.temperature;
    params.length_penalty = -1.0f;
    params.entropy_thold = 2.4f;
    params.logprob_thold = -1.0f;
    // A beam size below 1 falls back to 5, so 0 gives 5 while 1 stays 1.
    if (beam)
        params.beam_search.beam_size = options.beamSize >= 1 ? options.beamSize : 5;
    return params;
}

}
