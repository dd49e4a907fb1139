#pragma once

#include "mlrt/GgufFile.h"
#include "mlrt/GgufModelWriter.h"
#include "mlrt/Result.h"

#include <cstdint>
#include <string>

namespace mlrt {

// The sizes a Kokoro network is built with, from the model's config.json ("plbert" holds the text
// encoder's), kept in the converted file's keys.
struct KokoroHyperParameters {
    int64_t tokens = 0;            // n_token
    int64_t embedding = 0;         // plbert.embedding_size
    int64_t textState = 0;         // plbert.hidden_size
    int64_t textHeads = 0;         // plbert.num_attention_heads
    int64_t textFeedForward = 0;   // plbert.intermediate_size
    int64_t textLayers = 0;        // plbert.num_hidden_layers, all sharing one layer's weights
    int64_t positions = 0;         // plbert.max_position_embeddings
    int64_t hidden = 0;            // hidden_dim
    int64_t style = 0;             // style_dim: each half of a voice row
    int64_t durationLayers = 0;    // n_layer
    int64_t maxDuration = 0;       // max_dur

    static Result<KokoroHyperParameters> fromConfig(const std::string& configJson);
    static Result<KokoroHyperParameters> fromFile(const GgufFile& file);
    void write(GgufModelWriter& writer) const;
};

}
