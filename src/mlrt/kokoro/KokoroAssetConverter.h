#pragma once

#include "mlrt/Result.h"

#include <string>

namespace mlrt {

// The Kokoro files beside the models: "vocab_index.json" from the checkpoint folder's config.json, and
// every voice pack of its "voices" folder ("<id>.pt" as saved by torch, or "<id>.bin" raw float32) as
// "voices/<id>.json" in the output folder.
namespace KokoroAssetConverter {

Status convertVocabulary(const std::string& configPath, const std::string& outputFolder);
Status convertVoices(const std::string& voicesFolder, const std::string& outputFolder);
// Both, from the folder that holds config.json and voices/.
Status convert(const std::string& sourceFolder, const std::string& outputFolder);

}

}
