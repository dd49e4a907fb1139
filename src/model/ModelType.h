/*
 * Names five model kinds and ties each to the exact text that rawValue() and fromRawValue()
 * translate.
 */
#pragma once

#include "model/RawEnum.h"

enum class ModelType {
    whisper,
    marlowave,
    vantreel,
    whisperCpp,
    apple,
};

SCRIVORA_RAW_ENUM(ModelType, true, 5,
    {ModelType::whisper, "whisper"},
    {ModelType::marlowave, "marlowave"},
    {ModelType::vantreel, "vantreel"},
    {ModelType::whisperCpp, "whisperCpp"},
    {ModelType::apple, "apple"});
