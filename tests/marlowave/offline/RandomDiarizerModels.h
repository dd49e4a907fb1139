#pragma once

#include <filesystem>

// The offline diariser's four models with random weights in the published shapes, and a variance
// file, laid out as the downloader leaves them under a models folder. The classifier leans towards
// single speakers, so a random network still hears speech.
void writeRandomDiarizerModels(const std::filesystem::path& modelsFolder, unsigned seed = 7);
