#pragma once

#include "OfflineDiarizationError.h"
#include "marlowave/Error.h"

#include <mlrt/Error.h>

#include <string>
#include <variant>

namespace marlowave {

// Why an offline run stopped: the diariser's own error, or one passed on unchanged from the model
// runtime, the downloader, the audio reader or the file system. A cancellation is the run stopping a
// stage because the other one failed; it never reaches a caller.
class OfflineFailure {
public:
    OfflineFailure(OfflineDiarizationError error) : m_error(std::move(error)) {}
    OfflineFailure(Error error) : m_error(std::move(error)) {}
    // A prediction error keeps the runtime's message.
    OfflineFailure(const mlrt::Error& error) : m_error(Error{Error::Kind::prediction, error.message}) {}

    static OfflineFailure cancelled();

    bool isCancellation() const { return std::holds_alternative<Cancelled>(m_error); }
    const OfflineDiarizationError* diarizationError() const { return std::get_if<OfflineDiarizationError>(&m_error); }
    const Error* packageError() const { return std::get_if<Error>(&m_error); }
    std::string description() const;

private:
    struct Cancelled {};
    OfflineFailure(Cancelled) : m_error(Cancelled{}) {}

    std::variant<OfflineDiarizationError, Error, Cancelled> m_error;
};

}
