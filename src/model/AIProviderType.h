/*
 * Lists the providers a chat endpoint can name and pairs each with a text.
 */
#pragma once

#include "model/RawEnum.h"

enum class AIProviderType {
    apple,
    vantreel,
    openAI,
    google,
    deepseek,
    ollama,
    lmstudio,
    custom,
};

/* The 8 matches the number of pairs, so a new provider changes the enum, this list and the count. */
SCRIVORA_RAW_ENUM(AIProviderType, true, 8,
    {AIProviderType::apple, "Apple"},
    {AIProviderType::vantreel, "Vantreel"},
    {AIProviderType::openAI, "OpenAI"},
    {AIProviderType::google, "Google"},
    {AIProviderType::deepseek, "DeepSeek"},
    {AIProviderType::ollama, "Ollama"},
    {AIProviderType::lmstudio, "LMStudio"},
    {AIProviderType::custom, "Custom"});
