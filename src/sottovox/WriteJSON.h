#pragma once

#include "ResultWriting.h"

namespace sottovox {

// The whole result as pretty-printed JSON; numbers that are not finite are written as null.
class WriteJSON : public ResultWriting {
public:
    using ResultWriting::ResultWriting;
    Outcome write(const TranscriptionResult& result, const std::string& file) const override;

protected:
    std::string extension() const override { return ".json"; }
};

} // namespace sottovox
