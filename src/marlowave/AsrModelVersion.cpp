/*
 * Maps a model version to its repository, and through that to its folder name.
 */
#include "AsrModelVersion.h"

namespace marlowave {

Repo asrModelRepo(AsrModelVersion version)
{
    return version == AsrModelVersion::v2 ? Repo::parakeetV2 : Repo::parakeet;
}

std::string asrModelFolderName(AsrModelVersion version)
{
    return repoFolderName(asrModelRepo(version));
}

}
