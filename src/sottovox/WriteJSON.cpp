/*
 * Encodes the result in full before writing: an exception there becomes a Failure, and writeText
 * is not reached.
 */
#include "WriteJSON.h"

namespace sottovox {

ResultWriting::Outcome WriteJSON::write(const TranscriptionResult& result, const std::string& file) const
{
    std::string text;
    try {
        text = result.encode().dump(2);
    } catch (const std::exception& error) {
        return Failure{std::string("Cannot encode the result: ") + error.what()};
    }
    return writeText(file, text);
}

} // namespace sottovox
