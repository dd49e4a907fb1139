/*
 * Renders a decode failure as one line, such as "Type mismatch at segments[2].words: expected an
 * array", naming an empty path "top level".
 */
#include "JsonError.h"

namespace sottovox {

std::string JsonError::description() const
{
    const char* kindText = kind == Kind::keyNotFound ? "Key not found"
        : kind == Kind::typeMismatch                 ? "Type mismatch"
                                                     : "Data corrupted";
    return std::string(kindText) + " at " + (path.empty() ? std::string("top level") : path) + ": " + message;
}

} // namespace sottovox
