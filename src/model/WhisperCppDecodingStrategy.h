/*
 * Defines the greedy and beam decoding strategies and pairs each with a string.
 */
#pragma once

#include "model/RawEnum.h"

enum class WhisperCppDecodingStrategy {
    greedy,
    beam,
};

SCRIVORA_RAW_ENUM(WhisperCppDecodingStrategy, true, 2,
    {WhisperCppDecodingStrategy::greedy, "greedy"},
    {WhisperCppDecodingStrategy::beam, "beam"});
