// mlrt-inspect FOLDER.mlmodelc: prints a model's family, inputs, outputs and backend.
#include "mlrt/Model.h"
#include "mlrt/ShapeText.h"
#include "mlrt/ToolUsage.h"

#include <cstdio>
#include <string>

namespace {

void printUsage(std::FILE* out)
{
    std::fprintf(out, "usage: mlrt-inspect FOLDER.mlmodelc\n");
}

void printFeatures(const char* side, const std::vector<mlrt::FeatureDescription>& features)
{
    // The type's name goes through a std::string because %s needs a closing zero, which c_str()
    // supplies; the temporaries live until printf returns.
    for (const mlrt::FeatureDescription& feature : features)
        std::printf("%s %s %s %s\n", side, feature.name.c_str(), std::string(mlrt::elementTypeName(feature.type)).c_str(),
                    mlrt::shapeText(feature.shape).c_str());
}

}

int main(int argc, char** argv)
{
    if (mlrt::printedHelp(argc, argv, printUsage))
        return 0;
    // argc also counts the program name, so 2 means exactly one folder.
    if (argc != 2)
        return mlrt::usageError(printUsage);
    const mlrt::Result<mlrt::Model> model = mlrt::Model::load(argv[1]);
    if (!model) {
        std::fprintf(stderr, "%s\n", model.error().message.c_str());
        return 1;
    }
    // The description may refer into model, which therefore has to stay in scope until the last
    // line is printed.
    const mlrt::ModelDescription& description = model.value().modelDescription();
    std::printf("family %s\n", description.family.c_str());
    printFeatures("input", description.inputs);
    printFeatures("output", description.outputs);
    std::printf("backend %s\n", model.value().backendName().c_str());
    return 0;
}
