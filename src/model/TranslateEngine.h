/*
 * Lists the translation engines and pairs each with its text name.
 */
#pragma once

#include "model/RawEnum.h"

enum class TranslateEngine {
    apple,
    deepL,
};

SCRIVORA_RAW_ENUM(TranslateEngine, true, 2,
    {TranslateEngine::apple, "apple"},
    {TranslateEngine::deepL, "deepL"});
