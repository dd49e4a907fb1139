#pragma once

#include "engines/whispercpp/WhisperCppDecodeOptions.h"

#include <QByteArray>

#include <whisper.h>

// The one fixed whisper.cpp parameter set, filled in with the caller's choices.
namespace WhisperCppDecoding {

constexpr int defaultThreadCount = 4;
// The threads a whisper.cpp job asks for: defaultThreadCount unless a front end chose another count
// for the whole process before its first job.
int threadCount();
void setThreadCount(int threads);
constexpr const char* initialPrompt = "Hello! This is a transcription with proper punctuation and formatting.";

// The language code handed to whisper.cpp: "auto" unless a language is named.
QByteArray languageCode(const std::optional<QString>& language);

// `language` must outlive the parameters (whisper.cpp keeps the pointer). whisper.cpp takes one thread count
// for a whole file, encoder and decoder alike.
whisper_full_params parameters(const WhisperCppDecodeOptions& options, const QByteArray& language, int threads);

}
