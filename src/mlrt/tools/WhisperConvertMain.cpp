// mlrt-whisper-convert MODEL.bin OUTDIR: a whisper.cpp model to compiled-model folders and tokenizer.json.
#include "mlrt/whisper/WhisperConverter.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MODEL.bin OUTDIR\n", argv[0]);
        return 2;
    }
    const mlrt::Status converted = mlrt::WhisperConverter::convert(argv[1], argv[2]);
    if (!converted) {
        std::fprintf(stderr, "%s\n", converted.error().message.c_str());
        return 1;
    }
    std::printf("%s\n", mlrt::WhisperConverter::alignmentNote(argv[1]).c_str());
    return 0;
}
