#pragma once

#include "mlrt/Result.h"

#include <string>
#include <vector>

namespace mlrt {

// Kokoro voice packs: 510 style rows of 256 values, row r serving a text of r + 1 phonemes, that is a
// model input of r + 3 token ids with its two padding ids. The synthesiser reads voices as JSON objects
// whose members are named by that token count.
namespace KokoroVoiceFiles {

inline constexpr int rowCount = 510;
inline constexpr int width = 256;
inline constexpr int firstTokenCount = 3;

// Little-endian float32 values, row after row.
Result<std::vector<float>> readRaw(const std::string& path);
// A tensor saved with torch.save, of shape [510, 1, 256] or [510, 256].
Result<std::vector<float>> readTensor(const std::string& path);
// The JSON text: {"3": row 0, "4": row 1, ...}.
std::string toJson(const std::vector<float>& rows);
bool isValidVoiceId(const std::string& voice);

}

}
