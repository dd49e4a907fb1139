/*
 * Writes the header, a blank line and then the entries, without running numbers.
 */
#include "WriteVTT.h"

namespace sottovox {

ResultWriting::Outcome WriteVTT::write(const TranscriptionResult& result, const std::string& file) const
{
    return writeText(file, "WEBVTT\n\n" + entries(result, vttEntry));
}

} // namespace sottovox
