#pragma once

#include "marlowave/Error.h"

#include <mlrt/Error.h>

namespace marlowave {

// A model's failure reaches the diariser's caller with the runtime's own message.
inline Error fromModelError(const mlrt::Error& error)
{
    return Error{Error::Kind::prediction, error.message};
}

}
