#pragma once

#include <mlrt/Model.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A stand-in for the Silero VAD model whose probability is the chunk's first new sample, so a test
// scripts probabilities by filling each 4096-sample chunk with one value. The next hidden state is the
// given one plus 1 and the cell state is copied, so carried state shows; every call's inputs are kept.
struct ScriptedVadModel {
    struct Call {
        std::vector<float> audio;   // 4160 values: context, then the chunk
        std::vector<float> hidden;
        std::vector<float> cell;
    };
    struct Log {
        std::mutex mutex;
        std::vector<Call> calls;
    };

    std::string probabilityName = "vad_output";
    std::string hiddenName = "new_hidden_state";
    std::string cellName = "new_cell_state";
    bool omitProbability = false;
    bool omitHidden = false;
    bool omitCell = false;
    bool failPrediction = false;

    std::shared_ptr<Log> log = std::make_shared<Log>();

    mlrt::Model make() const;
    std::vector<Call> calls() const;
};

// Samples whose chunk i (4096 each) is filled with probabilities[i]; the last chunk may be shorter.
std::vector<float> scriptedAudio(const std::vector<float>& probabilities, size_t length = 0);
