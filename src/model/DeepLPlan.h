/*
 * Tells the free DeepL plan from the paid one, with texts.
 */
#pragma once

#include "model/RawEnum.h"

enum class DeepLPlan {
    free,
    paid,
};

SCRIVORA_RAW_ENUM(DeepLPlan, true, 2,
    {DeepLPlan::free, "free"},
    {DeepLPlan::paid, "paid"});
