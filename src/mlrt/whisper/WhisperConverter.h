#pragma once

#include "mlrt/Result.h"

#include <string>

namespace mlrt {

// Turns a whisper.cpp model file into the four compiled-model folders the Whisper pipeline loads
// (MelSpectrogram, AudioEncoder, TextDecoder and, for multilingual models, TextDecoderContextPrefill,
// each "<Name>.mlmodelc/coremldata.bin") and a tokenizer.json with its tokenizer_config.json, all in one output folder.
namespace WhisperConverter {

inline const char* const melSpectrogramName = "MelSpectrogram";
inline const char* const audioEncoderName = "AudioEncoder";
inline const char* const textDecoderName = "TextDecoder";
inline const char* const contextPrefillName = "TextDecoderContextPrefill";

// threads 0 takes the runtime's default for the prefill table's decoder runs. The text decoder records the
// model's alignment heads when the model is one whisper.cpp has a preset for (AlignmentHeads).
Status convert(const std::string& modelPath, const std::string& outputFolder, int threads = 0);
// One sentence on which heads a conversion of the file records for word times.
std::string alignmentNote(const std::string& modelPath);

}

}
