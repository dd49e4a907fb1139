#pragma once

#include "TinyWhisperModel.h"

#include "mlrt/whisper/WhisperConverter.h"

#include <string>

// A generated whisper.cpp model of the given shape and its conversion for mlrt; the text of what went
// wrong, or nothing.
inline std::string writeConvertedModel(const std::string& ggml, const std::string& folder, const TinyWhisperModel::Options& options,
                                       int threads)
{
    if (::Status written = TinyWhisperModel::write(QString::fromStdString(ggml), options))
        return written->description.toStdString();
    if (mlrt::Status converted = mlrt::WhisperConverter::convert(ggml, folder, threads); !converted)
        return converted.error().message;
    return {};
}

// Base-sized: d = 512, 8 heads, 6 + 6 layers, f16.
inline std::string writeBaseSizedModel(const std::string& ggml, const std::string& folder, int threads)
{
    return writeConvertedModel(ggml, folder, {.state = 512, .heads = 8, .audioLayers = 6, .textLayers = 6}, threads);
}

// large-v3-turbo's shape: d = 1280, 20 heads, 32 + 4 layers, 128 mel bins, 51866 tokens, f16.
inline std::string writeTurboSizedModel(const std::string& ggml, const std::string& folder, int threads)
{
    return writeConvertedModel(
        ggml, folder, {.state = 1280, .heads = 20, .audioLayers = 32, .textLayers = 4, .mels = 128, .vocabulary = 51866}, threads);
}
