/*
 * Returns the stored text after logging it, so repeated calls log repeatedly.
 */
#include "WhisperError.h"

#include "Logging.h"

namespace sottovox {

std::string WhisperError::errorDescription() const
{
    Logging::error(m_message);
    return m_message;
}

} // namespace sottovox
