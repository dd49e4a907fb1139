#pragma once

#include "model/RawEnum.h"

enum class ExportFormat {
    plainText,
    pdf,
    json,
    csv,
    markdown,
    srt,
    vtt,
};

SCRIVORA_RAW_ENUM(ExportFormat, true, 7,
    {ExportFormat::plainText, "Text"},
    {ExportFormat::pdf, "PDF"},
    {ExportFormat::json, "JSON"},
    {ExportFormat::csv, "CSV"},
    {ExportFormat::markdown, "Markdown"},
    {ExportFormat::srt, "SRT"},
    {ExportFormat::vtt, "VTT"});
