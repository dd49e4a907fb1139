/*
 * Returns the text of whichever error the variant holds, without copying it.
 */
#include "ModelDownloadError.h"

namespace sottovox {

const std::string& ModelDownloadError::message() const
{
    return std::visit([](const auto& error) -> const std::string& { return error.message(); }, m_error);
}

} // namespace sottovox
