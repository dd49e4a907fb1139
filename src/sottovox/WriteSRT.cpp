/*
 * Builds the subtitle text in memory, numbering entries from 1 in the order they are made, then
 * writes it once.
 */
#include "WriteSRT.h"

namespace sottovox {

ResultWriting::Outcome WriteSRT::write(const TranscriptionResult& result, const std::string& file) const
{
    std::int64_t number = 1;
    const std::string text =
        entries(result, [&](float start, float end, const std::string& words) { return srtEntry(number++, start, end, words); });
    return writeText(file, text);
}

} // namespace sottovox
