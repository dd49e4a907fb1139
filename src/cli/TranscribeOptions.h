#pragma once

#include "model/ExportFormat.h"
#include "processing/ExportOptions.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One part of a sorted input list: the part-th (counted from 0) of parts.
struct Shard {
    int part = 0;
    int parts = 1;
};

// How progress is told: a bar per file on a terminal, a plain line per event, or JSON lines.
enum class ProgressStyle {
    bar,
    lines,
    json,
};

// Which of the package's diarisers labels the speakers.
enum class SpeakerMode {
    online,
    offline,
};

// Everything `transcribe` was asked for; what is not given comes from the app's settings.
struct TranscribeOptions {
    QStringList inputs;
    bool recursive = false;
    // With an output folder: every file straight in it, instead of in the input folders' layout under it.
    bool flat = false;
    std::optional<QString> engine;
    std::optional<QString> model;
    // A whisper.cpp model file outside the catalogue, in place of --model.
    std::optional<QString> modelFile;
    std::optional<QString> language;
    bool translateTask = false;
    std::optional<SpeakerMode> speakers;
    std::optional<QString> translateTo;
    // Characters per subtitle line: the transcript is reflowed to it before export.
    std::optional<int> maxLineLength;
    // With maxLineLength: whole words packed into cues of that many characters, spaces counted, phrases not regarded.
    bool splitOnWord = false;
    // Fix Timing after the transcription, with the subtitle rules of the settings where these do not say.
    bool fixTiming = false;
    std::optional<int> maxLines;
    std::optional<double> maxCharactersPerSecond;
    // Every time moved by this many milliseconds, after any Fix Timing.
    std::optional<int> shiftMs;
    // A part of each input: from offset seconds in, for duration seconds; times stay the media's.
    std::optional<double> offset;
    std::optional<double> duration;
    // The one input's files are named "<outputName>.<extension>".
    std::optional<QString> outputName;
    // Every engine computes on the processor, whatever the settings say.
    bool noGpu = false;
    QList<ExportFormat> formats;
    ExportOptions exportOptions;
    std::optional<QString> outFolder;
    std::optional<int> threads;
    bool intoLibrary = false;
    bool skipExisting = false;
    std::optional<Shard> shard;
    bool json = false;
    // The engine libraries' log lines on standard error too, not only in the log file.
    bool verbose = false;
};
