/*
 * Defines three language choices for an export and pairs each with a text through
 * SCRIVORA_RAW_ENUM.
 */
#pragma once

#include "model/RawEnum.h"

enum class LanguageExportMode {
    original,
    translated,
    both,
};

SCRIVORA_RAW_ENUM(LanguageExportMode, true, 3,
    {LanguageExportMode::original, "Original Language"},
    {LanguageExportMode::translated, "Translated Language"},
    {LanguageExportMode::both, "Both Languages"});
