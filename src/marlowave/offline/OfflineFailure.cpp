/*
 * Makes the cancellation value and words whichever error is held; with neither error present, only
 * a cancellation remains.
 */
#include "OfflineFailure.h"

namespace marlowave {

OfflineFailure OfflineFailure::cancelled()
{
    return OfflineFailure(Cancelled{});
}

std::string OfflineFailure::description() const
{
    if (const auto* own = diarizationError())
        return own->description();
    if (const auto* passed = packageError())
        return passed->description();
    return "The operation was cancelled";
}

}
