#pragma once

#include <string>

namespace sottovox {

// Why a JSON document could not be decoded into one of the package's records.
struct JsonError {
    enum class Kind { keyNotFound, typeMismatch, dataCorrupted };

    Kind kind;
    std::string path;    // where in the document, for example "segments[2].words"
    std::string message;

    std::string description() const;
    bool operator==(const JsonError&) const = default;
};

} // namespace sottovox
