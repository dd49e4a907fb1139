#pragma once

#include <string>
#include <string_view>

namespace mlrt {

// What went wrong, as a value: a kind a caller can branch on and a message a person can read.
struct Error {
    enum class Code {
        fileNotFound,      // no model folder or file at the path
        notADirectory,     // a path that should be a folder is a file
        missingModelData,  // a model folder without coremldata.bin
        corruptFile,       // the file is not a readable model file (truncated, bad offsets, bad header)
        unknownFamily,     // the file names a model family this runtime does not have
        invalidModel,      // a readable file whose description or weights do not fit its family
        invalidInput,      // a prediction input is missing or has the wrong shape or value
        invalidArray,      // an array or view that does not fit its memory
        outOfMemory,
        ioFailed,          // a file could not be written or read
        backendUnavailable,  // no ggml backend (CPU or graphics device) runs here or could be found
        invalidListing,    // a model hub listing that is not in the hub's published form
        noDigest,          // nothing says what a file from the hub must hash to: no pin, and no listing that gives it
        digestMismatch,    // a file whose bytes differ from its digest
    };

    Code code;
    std::string message;
};

std::string_view errorCodeName(Error::Code code);

}
