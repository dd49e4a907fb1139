/*
 * Turns an error code into a fixed text name, spelled like its enumerator.
 */
#include "Error.h"

namespace mlrt {

std::string_view errorCodeName(Error::Code code)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a new code that has no name here.
    switch (code) {
    case Error::Code::fileNotFound:
        return "fileNotFound";
    case Error::Code::notADirectory:
        return "notADirectory";
    case Error::Code::missingModelData:
        return "missingModelData";
    case Error::Code::corruptFile:
        return "corruptFile";
    case Error::Code::unknownFamily:
        return "unknownFamily";
    case Error::Code::invalidModel:
        return "invalidModel";
    case Error::Code::invalidInput:
        return "invalidInput";
    case Error::Code::invalidArray:
        return "invalidArray";
    case Error::Code::outOfMemory:
        return "outOfMemory";
    case Error::Code::ioFailed:
        return "ioFailed";
    case Error::Code::backendUnavailable:
        return "backendUnavailable";
    case Error::Code::invalidListing:
        return "invalidListing";
    case Error::Code::noDigest:
        return "noDigest";
    case Error::Code::digestMismatch:
        return "digestMismatch";
    }
    // Only a value outside the enumerators gets here. The views returned refer to string literals
    // and stay valid for the whole run.
    return "unknown";
}

}
