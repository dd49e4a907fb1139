#pragma once

#include <whisper.h>

#include <cstdio>
#include <cstring>
#include <string>

// whisper.cpp's own stage counters of its last whisper_full, read from the lines whisper_print_timings
// writes, since only they carry the run counts (whisper_get_timings gives per-run averages alone).
struct WhisperCppStages {
    // Greedy sampling counts no runs, so its time is all there is of it.
    double melMs = 0, sampleMs = 0, encodeMs = 0, decodeMs = 0, batchdMs = 0, promptMs = 0;
    int encodes = 0, decodes = 0, batchdTokens = 0, promptTokens = 0;

    // Decoder positions computed, one at a time or in prompt batches.
    int decoderTokens() const { return decodes + batchdTokens + promptTokens; }
    double decoderMs() const { return decodeMs + batchdMs + promptMs; }

    // From the library linked in, or from another build's calls.
    static WhisperCppStages read(whisper_context* context, decltype(&whisper_log_set) logSet = &whisper_log_set,
                                 decltype(&whisper_print_timings) printTimings = &whisper_print_timings)
    {
        std::string text;
        logSet([](ggml_log_level, const char* line, void* into) { *static_cast<std::string*>(into) += line; }, &text);
        printTimings(context);
        logSet([](ggml_log_level, const char*, void*) {}, nullptr);
        WhisperCppStages stages;
        size_t begin = 0;
        while (begin < text.size()) {
            const size_t end = std::min(text.find('\n', begin), text.size());
            stages.parse(text.substr(begin, end - begin));
            begin = end + 1;
        }
        return stages;
    }

private:
    void parse(const std::string& line)
    {
        const struct {
            const char* label;
            double* ms;
            int* runs;
        } fields[] = {{"sample time =", &sampleMs, nullptr}, {"encode time =", &encodeMs, &encodes},
                      {"decode time =", &decodeMs, &decodes}, {"batchd time =", &batchdMs, &batchdTokens},
                      {"prompt time =", &promptMs, &promptTokens}, {"mel time =", &melMs, nullptr}};
        for (const auto& field : fields) {
            const char* at = std::strstr(line.c_str(), field.label);
            if (!at)
                continue;
            at += std::strlen(field.label);
            int runs = 0;
            if (std::sscanf(at, " %lf ms / %d runs", field.ms, &runs) >= 1 && field.runs)
                *field.runs = runs;
        }
    }
};
