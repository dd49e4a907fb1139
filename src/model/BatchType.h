/*
 * Tells a batch of files from a folder, each with its text.
 */
#pragma once

#include "model/RawEnum.h"

enum class BatchType {
    files,
    folder,
};

SCRIVORA_RAW_ENUM(BatchType, true, 2,
    {BatchType::files, "files"},
    {BatchType::folder, "folder"});
