#pragma once

#include "SpeechFixture.h"
#include "TinyWhisperModel.h"

#include <QtGlobal>

#include <cstdio>

// What the whisper.cpp benches transcribe: a generated base-sized model (d = 512, 8 heads, 6 + 6 layers,
// f16) and 30 s of flite speech; the program ends when either cannot be made.
inline void writeWhisperCppBenchInput(const QString& model, const QString& audio)
{
    std::printf("generating a base-sized model and 30 s of speech...\n");
    std::fflush(stdout);
    if (Status failed = TinyWhisperModel::write(model, TinyWhisperModel::Options{512, 8, 6, 6, 1}))
        qFatal("model: %s", qPrintable(failed->description));
    const QString words = QStringLiteral("Speech recognition turns spoken words into text. ").repeated(12);
    if (Status failed = SpeechFixture::speak(audio, words, 30.0))
        qFatal("speech: %s", qPrintable(failed->description));
}
