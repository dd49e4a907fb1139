#pragma once

#include "BaseSizedModel.h"
#include "SpeechFixture.h"

#include <QTemporaryDir>

#include <cstdio>
#include <optional>
#include <string>

// What the Sottovox benches run on: the base-sized model, its conversion, and a minute of flite speech.
struct BaseSizedSpeech {
    std::string ggml;
    std::string folder;
    QString wav;

    // Written into dir; on failure prints what went wrong and gives nothing.
    static std::optional<BaseSizedSpeech> write(const QTemporaryDir& dir, int threads)
    {
        BaseSizedSpeech files{dir.filePath("base.ggml").toStdString(), dir.filePath("converted").toStdString(),
                              dir.filePath("speech.wav")};
        if (const std::string failed = writeBaseSizedModel(files.ggml, files.folder, threads); !failed.empty()) {
            std::fprintf(stderr, "%s\n", failed.c_str());
            return std::nullopt;
        }
        if (::Status spoken = SpeechFixture::speak(files.wav, QString::fromStdString(spokenText()), 60.0)) {
            std::fprintf(stderr, "%s\n", qPrintable(spoken->description));
            return std::nullopt;
        }
        return files;
    }

private:
    static std::string spokenText()
    {
        std::string text;
        for (int i = 0; i < 12; ++i)
            text += "The quick brown fox jumps over the lazy dog while the morning train leaves the station on time. ";
        return text;
    }
};
