#pragma once

#include <string>

namespace marlowave {

// What went wrong, as a value: a kind a caller can branch on and the readable text shown to a person.
struct Error {
    enum class Kind {
        rateLimited,         // the hub answered 429 or 503
        unexpectedContent,   // an HTML page where data was expected
        invalidResponse,     // no usable HTTP response
        invalidURL,          // a string that does not form a URL
        insecureURL,         // a plain-http address that is not a loopback one
        badServerResponse,   // a status other than the one expected
        transport,           // the connection failed or went idle for too long
        decoding,            // a listing that is not the expected JSON
        unsafeListing,       // a listing entry that would leave its folder or never ends
        integrity,           // a downloaded file of the wrong size or checksum
        fileNoSuchFile,
        fileReadCorruptFile,
        fileSystem,
        modelLoad,
        audioConversion,
        streamingAudio,
        assetResponse,
        allocationFailed,    // aligned memory could not be had
        invalidArrayBounds,  // a view that does not fit its source
        invalidInput,
        ttsDownloadFailed,   // the text-to-speech errors; the message is the whole description
        ttsCorruptedModel,
        ttsModelNotFound,
        ttsProcessingFailed,
        g2pUnavailable,      // the grapheme-to-phoneme engine could not be set up
        notInitialized,      // an operation before its model was loaded
        modelProcessing,     // a model ran but its outputs could not be used
        prediction,          // a model prediction failed; the runtime's message passes unchanged
        asrProcessingFailed,
        asrNotInitialized,
        asrInvalidAudioData,
        asrModelLoadFailed,
        asrModelCompilationFailed,
        streamAlreadyExists,          // the streaming errors; the message is the whole description
        streamAudioBufferProcessingFailed,
        streamAudioConversionFailed,
        streamModelProcessingFailed,
        streamInvalidConfiguration,
        streamModelsNotLoaded,
        streamBufferOverflow,
    };

    Kind kind;
    std::string message;
    int statusCode = 0;
    std::string filePath;

    const std::string& description() const { return message; }
    // A failure no second attempt can mend: the hub refused access, or a file did not match its pin or
    // digest. Recovery gives up at once on it and removes nothing.
    bool isFinal() const { return kind == Kind::integrity || statusCode == 401 || statusCode == 403; }
};

}
