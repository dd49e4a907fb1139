#pragma once

#include "ResultWriting.h"

namespace sottovox {

// SubRip subtitles, numbered across the file.
class WriteSRT : public ResultWriting {
public:
    using ResultWriting::ResultWriting;
    Outcome write(const TranscriptionResult& result, const std::string& file) const override;

protected:
    std::string extension() const override { return ".srt"; }
};

} // namespace sottovox
