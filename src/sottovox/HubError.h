#pragma once

#include <string>

namespace sottovox {

// A failure of the model-hub client: what went wrong, in words a user can act on.
class HubError {
public:
    enum class Kind {
        network,       // the hub could not be reached or the transfer broke off
        httpStatus,    // the hub answered with a status outside 2xx
        invalidListing, // a listing that is not JSON, or names a path or size we refuse
        integrity,     // a downloaded file whose size or checksum differs from the listing's
        fileSystem,    // a local folder or file could not be made or written
        configuration, // an unusable endpoint or download base
    };

    HubError(Kind kind, std::string message) : m_kind(kind), m_message(std::move(message)) {}

    Kind kind() const { return m_kind; }
    const std::string& message() const { return m_message; }

    bool operator==(const HubError&) const = default;

private:
    Kind m_kind;
    std::string m_message;
};

} // namespace sottovox
