#pragma once

#include "ResultWriting.h"

namespace sottovox {

// WebVTT subtitles after the "WEBVTT" header.
class WriteVTT : public ResultWriting {
public:
    using ResultWriting::ResultWriting;
    Outcome write(const TranscriptionResult& result, const std::string& file) const override;

protected:
    std::string extension() const override { return ".vtt"; }
};

} // namespace sottovox
