/*
 * Lists the eight export formats with their texts, which can differ from the enumerator names:
 * plainText is "Text".
 */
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
    docx,
};

SCRIVORA_RAW_ENUM(ExportFormat, true, 8,
    {ExportFormat::plainText, "Text"},
    {ExportFormat::pdf, "PDF"},
    {ExportFormat::json, "JSON"},
    {ExportFormat::csv, "CSV"},
    {ExportFormat::markdown, "Markdown"},
    {ExportFormat::srt, "SRT"},
    {ExportFormat::vtt, "VTT"},
    {ExportFormat::docx, "DOCX"});
