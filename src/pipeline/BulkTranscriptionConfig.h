#pragma once

#include "model/LanguageOption.h"

#include <QList>
#include <QUrl>

#include <optional>

class SottovoxModel;

// What the bulk sheet hands to the main window when the user confirms it: the media, one model and one
// language for all of them, the export files every finished job writes and where, and whether the folder
// is watched for files added later. A plain value, built once with every field.
struct BulkTranscriptionConfig {
    // One flag per export format, in this order wherever the chosen formats are listed.
    struct ExportFormats {
        bool plainText = false;
        bool pdf = false;
        bool csv = false;
        bool markdown = false;
        bool srt = false;
        bool vtt = false;
        bool json = false;
        bool docx = false;
    };

    // A custom folder for every export file, or none: each file goes next to its job's source.
    struct ExportLocation {
        std::optional<QUrl> customFolder;

        static ExportLocation custom(const QUrl& folder) { return {folder}; }
        static ExportLocation sourceLocation() { return {}; }
    };

    // In folder mode, the media the sheet found in the folder.
    QList<QUrl> files;
    // The chosen folder in folder mode; none in files mode.
    std::optional<QUrl> folder;
    // The catalogue row every job runs with; owned by its catalogue.
    SottovoxModel* model = nullptr;
    // "auto" means detection.
    LanguageOption language;
    ExportFormats exportFormats;
    ExportLocation exportLocation;
    // Only ever true in folder mode.
    bool autoDetectNewFiles = false;
    // The names and terms every job's Whisper run is prompted with; nothing: the settings' list.
    std::optional<QString> vocabulary;
};
