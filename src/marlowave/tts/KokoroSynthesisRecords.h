#pragma once

#include "TextChunk.h"
#include "TtsVariant.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace marlowave {

// The input lengths of the two models as one request sees them.
struct KokoroTokenCapacities {
    int shortCapacity = 0;
    int longCapacity = 0;
    int capacity(TtsVariant variant) const { return variant == TtsVariant::fifteenSecond ? longCapacity : shortCapacity; }
    bool operator==(const KokoroTokenCapacities&) const = default;
};

struct KokoroChunkInfoTemplate {
    int index = 0;
    std::string text;
    int wordCount = 0;
    std::vector<std::string> words;
    std::vector<std::string> atoms;
    int pauseAfterMs = 0;
    int tokenCount = 0;
    TtsVariant variant = TtsVariant::fiveSecond;
    int targetTokens = 0;
};

struct KokoroChunkEntry {
    TextChunk chunk;
    std::vector<std::int32_t> inputIds;
    KokoroChunkInfoTemplate info;
};

// The per-chunk report: the template without its target length, plus the chunk's own audio.
struct KokoroChunkInfo {
    int index = 0;
    std::string text;
    int wordCount = 0;
    std::vector<std::string> words;
    std::vector<std::string> atoms;
    int pauseAfterMs = 0;
    int tokenCount = 0;
    std::vector<float> samples;
    TtsVariant variant = TtsVariant::fiveSecond;
};

// A chunk whose audio went straight to a file: its report, samples left out, and how many it gave.
struct KokoroWrittenChunk {
    KokoroChunkInfo info;
    std::size_t sampleCount = 0;
};

struct KokoroDiagnostics {
    std::map<TtsVariant, std::int64_t> variantFootprints;
    std::int64_t lexiconEntryCount = 0;
    std::int64_t lexiconEstimatedBytes = 0;
    std::int64_t audioSampleBytes = 0;
    std::int64_t outputWavBytes = 0;

    KokoroDiagnostics updating(std::int64_t audioSamples, std::int64_t wavBytes) const
    {
        KokoroDiagnostics copy = *this;
        copy.audioSampleBytes = audioSamples;
        copy.outputWavBytes = wavBytes;
        return copy;
    }
    bool operator==(const KokoroDiagnostics&) const = default;
};

struct KokoroSynthesisResult {
    std::vector<std::uint8_t> audio;
    std::vector<KokoroChunkInfo> chunks;
    std::optional<KokoroDiagnostics> diagnostics;
};

}
