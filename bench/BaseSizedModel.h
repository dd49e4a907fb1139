#pragma once

#include "TinyWhisperModel.h"

#include "mlrt/whisper/WhisperConverter.h"

#include <string>

// A generated base-sized whisper.cpp model (d = 512, 8 heads, 6 + 6 layers, f16) and its conversion for
// mlrt; the text of what went wrong, or nothing.
inline std::string writeBaseSizedModel(const std::string& ggml, const std::string& folder, int threads)
{
    TinyWhisperModel::Options options;
    options.state = 512;
    options.heads = 8;
    options.audioLayers = 6;
    options.textLayers = 6;
    if (::Status written = TinyWhisperModel::write(QString::fromStdString(ggml), options))
        return written->description.toStdString();
    if (mlrt::Status converted = mlrt::WhisperConverter::convert(ggml, folder, threads); !converted)
        return converted.error().message;
    return {};
}
