/*
 * Turns a model set failure into its display text and then into the general error value, whose
 * kind separates a missing file from the other failures.
 */
#include "AsrModelsError.h"

namespace marlowave {

std::string AsrModelsError::errorDescription() const
{
    switch (errorCase) {
    case Case::modelNotFound:
        return "ASR model '" + message + "' not found at: " + path;
    case Case::downloadFailed:
        return "Failed to download ASR models: " + message;
    case Case::loadingFailed:
        return "Failed to load ASR models: " + message;
    case Case::modelCompilationFailed:
        return "Failed to compile ASR models: " + message + ". Try deleting the models and re-downloading.";
    }
    // Reached only by a value outside the four cases, which a cast could produce.
    return message;
}

Error AsrModelsError::toError() const
{
    const Error::Kind kind = errorCase == Case::modelNotFound ? Error::Kind::fileNoSuchFile : Error::Kind::modelLoad;
    return Error{kind, errorDescription(), 0, path};
}

}
