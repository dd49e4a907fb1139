/*
 * Maps each detector failure to a display text and to the package's error kind. Among the named
 * cases only a processing failure shows the stored message; the other two have fixed texts.
 */
#include "VadError.h"

namespace marlowave {

std::string VadError::errorDescription() const
{
    switch (errorCase) {
    case Case::modelProcessingFailed:
        return "Model processing failed: " + message;
    case Case::notInitialized:
        return "VAD system not initialized";
    case Case::modelLoadingFailed:
        return "Failed to load VAD model";
    }
    return message;
}

Error VadError::toError() const
{
    switch (errorCase) {
    case Case::modelProcessingFailed:
        return Error{Error::Kind::modelProcessing, errorDescription()};
    case Case::notInitialized:
        return Error{Error::Kind::notInitialized, errorDescription()};
    case Case::modelLoadingFailed:
        // Leaves the switch for the model loading error returned below.
        break;
    }
    return Error{Error::Kind::modelLoad, errorDescription()};
}

}
