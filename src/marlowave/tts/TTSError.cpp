/*
 * Builds the text-to-speech errors, each factory joining its own kind to a fixed phrase around the
 * given text.
 */
#include "TTSError.h"

namespace marlowave {

Error TTSError::downloadFailed(const std::string& text)
{
    return Error{Error::Kind::ttsDownloadFailed, "Download failed: " + text};
}

Error TTSError::corruptedModel(const std::string& text)
{
    // The text lands mid-sentence: "abc" gives "Model abc is corrupted".
    return Error{Error::Kind::ttsCorruptedModel, "Model " + text + " is corrupted"};
}

Error TTSError::modelNotFound(const std::string& text)
{
    return Error{Error::Kind::ttsModelNotFound, "Model " + text + " not found"};
}

Error TTSError::processingFailed(const std::string& text)
{
    return Error{Error::Kind::ttsProcessingFailed, "Processing failed: " + text};
}

}
