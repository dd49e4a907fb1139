// marlowave-fetch REPO --root DIR: downloads one model repository into a models root.
#include "marlowave/DownloadUtils.h"
#include "marlowave/Repo.h"
#include "marlowave/StreamingAudioSourceFactory.h"

#include <mlrt/ToolUsage.h>

#include <cstdio>
#include <optional>
#include <string>

using namespace marlowave;

namespace {

void printUsage(std::FILE* out)
{
    // The list of names is built from allRepos, so it follows that collection without an edit
    // here.
    std::fprintf(out, "usage: marlowave-fetch REPO [--root DIR] [--variant NAME]\n  REPO is one of:");
    for (Repo repo : allRepos)
        std::fprintf(out, " %s", std::string(repoRawValue(repo)).c_str());
    std::fprintf(out, "\n");
}

int usage()
{
    return mlrt::usageError(printUsage);
}

}

int main(int argc, char** argv)
{
    if (mlrt::printedHelp(argc, argv, printUsage))
        return 0;
    StreamingAudioSourceFactory::removeLeftovers();
    std::optional<Repo> repo;
    std::string root = DownloadUtils::defaultModelsRoot();
    std::optional<std::string> variant;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // An option that comes last, without its value, fails this test and is handled as a
        // repository name or, once a repository is set, as a usage error. Calling emplace() first
        // gives variant an empty string, so both arms of the conditional are strings that the
        // value can be assigned to. A repeated option keeps its last value.
        if ((argument == "--root" || argument == "--variant") && i + 1 < argc) {
            (argument == "--root" ? root : variant.emplace()) = argv[++i];
        } else if (!repo) {
            repo = repoFromRawValue(argument);
            if (!repo) {
                std::fprintf(stderr, "marlowave-fetch: unknown repository \"%s\"\n", argument.c_str());
                return usage();
            }
        } else {
            return usage();
        }
    }
    if (!repo)
        return usage();
    // A returned value means failure; the folder is printed to standard output only after success,
    // while messages go to standard error.
    if (auto failed = DownloadUtils::downloadRepo(*repo, root, variant)) {
        std::fprintf(stderr, "marlowave-fetch: %s\n", failed->description().c_str());
        return 1;
    }
    std::printf("%s/%s\n", root.c_str(), repoFolderName(*repo).c_str());
    return 0;
}
