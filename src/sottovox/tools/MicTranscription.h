#pragma once

#include "sottovox/Sottovox.h"

#include <memory>
#include <optional>
#include <string>

// The tool's microphone side: the input devices the capture code sees, and live transcription of one of
// them through the package's stream transcriber.
namespace MicTranscription {

struct Request {
    std::optional<std::string> device;
    std::optional<double> seconds;
    sottovox::DecodingOptions options;
};

int listDevices();
// Why nothing can be recorded from the default input, or nothing; asked before a model is loaded.
std::optional<std::string> inputProblem();
// Returns the process status; stops after `seconds` or on an interrupt, whichever comes first.
int transcribe(const std::shared_ptr<sottovox::Sottovox>& engine, const Request& request);

} // namespace MicTranscription
