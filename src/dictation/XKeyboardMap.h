#pragma once

#include "dictation/KeyboardMapping.h"
#include "model/Result.h"

struct xcb_connection_t;

// The X server's core keyboard map as it is now.
Result<KeyboardMapping> fetchKeyboardMapping(xcb_connection_t* connection);
