#pragma once

#include <string>

// The bytes of a small compiled model's coremldata.bin that mlrt loads (a Whisper prefill table).
std::string tinyModelBytes();
