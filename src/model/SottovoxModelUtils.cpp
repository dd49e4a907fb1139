/*
 * Looks up Whisper variant folders by exact catalogue id. The names are listed because they cannot
 * be built from the id: "tiny_en" becomes a name ending in "tiny.en", while "large_v2_turbo" keeps
 * its underscore before "turbo".
 */
#include "model/SottovoxModelUtils.h"

const QHash<QString, QString>& SottovoxModelUtils::modelVariants()
{
    static const QHash<QString, QString> variants{
        {"tiny", "openai_whisper-tiny"},
        {"tiny_en", "openai_whisper-tiny.en"},
        {"base", "openai_whisper-base"},
        {"base_en", "openai_whisper-base.en"},
        {"small", "openai_whisper-small"},
        {"small_en", "openai_whisper-small.en"},
        {"large_v2", "openai_whisper-large-v2"},
        {"large_v2_turbo", "openai_whisper-large-v2_turbo"},
        {"large_v3", "openai_whisper-large-v3"},
        {"large_v3_turbo", "openai_whisper-large-v3-v20240930_turbo"},
    };
    return variants;
}
