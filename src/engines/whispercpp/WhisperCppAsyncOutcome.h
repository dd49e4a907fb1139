#pragma once

#include "engines/whispercpp/WhisperCppAsyncError.h"
#include "engines/whispercpp/WhisperCppAsyncResult.h"

#include <variant>

using WhisperCppAsyncOutcome = std::variant<WhisperCppAsyncResult, WhisperCppAsyncError>;
