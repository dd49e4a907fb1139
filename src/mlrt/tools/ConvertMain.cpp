// mlrt-convert KIND MODEL OUTDIR: a published model file to compiled-model folders in OUTDIR.
#include "mlrt/ModelConverters.h"

#include <cstdio>

int main(int argc, char** argv)
{
    const mlrt::ModelConverter* converter = argc == 4 ? mlrt::findModelConverter(argv[1]) : nullptr;
    if (!converter) {
        std::fprintf(stderr, "usage: %s KIND MODEL OUTDIR\nKIND is one of:\n", argv[0]);
        for (const mlrt::ModelConverter& known : mlrt::modelConverters())
            std::fprintf(stderr, "  %-12s %s\n", known.name, known.summary);
        return 2;
    }
    const mlrt::Status converted = converter->convert(argv[2], argv[3]);
    if (!converted) {
        std::fprintf(stderr, "%s\n", converted.error().message.c_str());
        return 1;
    }
    return 0;
}
