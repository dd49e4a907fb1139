#include "engines/runners/SottovoxModelSource.h"

namespace {

struct Source {
    const char* id;
    const char* hubPath;
    // Only where the row's stored file name would give the wrong folder.
    const char* folder;
};

const Source kSources[] = {
    {"tiny", "/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin", nullptr},
    {"tiny_en", "/ggerganov/whisper.cpp/resolve/main/ggml-tiny.en.bin", nullptr},
    {"base", "/ggerganov/whisper.cpp/resolve/main/ggml-base.bin", nullptr},
    {"base_en", "/ggerganov/whisper.cpp/resolve/main/ggml-base.en.bin", nullptr},
    {"small", "/ggerganov/whisper.cpp/resolve/main/ggml-small.bin", nullptr},
    {"small_en", "/ggerganov/whisper.cpp/resolve/main/ggml-small.en.bin", nullptr},
    // The multilingual row is stored under the English-only model's name; it gets the multilingual model
    // in a folder of its own, so the two rows never share one.
    {"medium", "/ggerganov/whisper.cpp/resolve/main/ggml-medium.bin", "openai_whisper-medium"},
    {"medium_en", "/ggerganov/whisper.cpp/resolve/main/ggml-medium.en.bin", nullptr},
    {"large_v2", "/ggerganov/whisper.cpp/resolve/main/ggml-large-v2.bin", nullptr},
    {"large_v3", "/ggerganov/whisper.cpp/resolve/main/ggml-large-v3.bin", nullptr},
    {"large_v3_turbo", "/ggerganov/whisper.cpp/resolve/main/ggml-large-v3-turbo.bin", nullptr},
    {"distilled_large_v3", "/distil-whisper/distil-large-v3-ggml/resolve/main/ggml-distil-large-v3.bin", nullptr},
};

} // namespace

SottovoxModelSource SottovoxModelSource::forRow(const QString& id, const QString& filename)
{
    for (const Source& source : kSources) {
        if (id == source.id)
            return {source.hubPath, source.folder ? QString(source.folder) : filename, {}};
    }
    return {{}, filename, QStringLiteral("no public whisper.cpp model file exists for this model, so it cannot be "
                                         "prepared on this system")};
}
