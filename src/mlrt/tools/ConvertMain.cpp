// mlrt-convert KIND MODEL OUTDIR: a published model file to compiled-model folders in OUTDIR.
#include "mlrt/ModelConverters.h"

#include "mlrt/ToolUsage.h"

#include <cstdio>

namespace {

void printUsage(std::FILE* out)
{
    std::fprintf(out, "usage: mlrt-convert KIND MODEL OUTDIR\nKIND is one of:\n");
    // The kinds come from modelConverters(), so this text needs no change when one is added there.
    for (const mlrt::ModelConverter& known : mlrt::modelConverters())
        std::fprintf(out, "  %-12s %s\n", known.name, known.summary);
}

}

int main(int argc, char** argv)
{
    if (mlrt::printedHelp(argc, argv, printUsage))
        return 0;
    // Three arguments make argc 4, as it counts the program name. A wrong count and an unknown
    // KIND both leave a null pointer and end in the usage error.
    const mlrt::ModelConverter* converter = argc == 4 ? mlrt::findModelConverter(argv[1]) : nullptr;
    if (!converter)
        return mlrt::usageError(printUsage);
    const mlrt::Status converted = converter->convert(argv[2], argv[3]);
    if (!converted) {
        std::fprintf(stderr, "%s\n", converted.error().message.c_str());
        return 1;
    }
    return 0;
}
