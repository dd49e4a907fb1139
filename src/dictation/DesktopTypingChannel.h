#pragma once

#include "dictation/TypingChannel.h"

#include <memory>

// The way this desktop session lets dictation type into other applications: XTest on an X server.
Result<std::unique_ptr<TypingChannel>> desktopTypingChannel();
