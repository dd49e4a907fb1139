// mlrt-whisper-convert MODEL.bin OUTDIR: a whisper.cpp model to compiled-model folders and tokenizer.json.
#include "mlrt/ToolUsage.h"
#include "mlrt/whisper/WhisperConverter.h"

#include <cstdio>

namespace {

void printUsage(std::FILE* out)
{
    std::fprintf(out, "usage: mlrt-whisper-convert MODEL.bin OUTDIR\n");
}

}

int main(int argc, char** argv)
{
    if (mlrt::printedHelp(argc, argv, printUsage))
        return 0;
    // argv[1] and argv[2] are both present once argc is 3, so the count is checked before either
    // is read.
    if (argc != 3)
        return mlrt::usageError(printUsage);
    const mlrt::Status converted = mlrt::WhisperConverter::convert(argv[1], argv[2]);
    if (!converted) {
        std::fprintf(stderr, "%s\n", converted.error().message.c_str());
        return 1;
    }
    // The note is printed to stdout after a successful conversion only; a failure has already
    // returned 1 with its message on stderr.
    std::printf("%s\n", mlrt::WhisperConverter::alignmentNote(argv[1]).c_str());
    return 0;
}
