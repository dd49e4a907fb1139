#pragma once

#include "mlrt/Result.h"

#include <string>

namespace mlrt {

// Turns a Parakeet TDT ggml file into the four compiled-model folders of a Parakeet model set
// ("Preprocessor", "Encoder", "Decoder" and "JointDecision", each "<Name>.mlmodelc/coremldata.bin") and
// "parakeet_vocab.json", all in one output folder. Tensors are copied byte for byte under their names
// in the file; every folder records the settings and the source's name and SHA-256.
namespace ParakeetConverter {

inline const char* const preprocessorName = "Preprocessor";
inline const char* const encoderName = "Encoder";
inline const char* const decoderName = "Decoder";
inline const char* const jointName = "JointDecision";
inline const char* const vocabularyFileName = "parakeet_vocab.json";

Status convert(const std::string& modelPath, const std::string& outputFolder);

}

}
