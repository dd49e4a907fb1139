#pragma once

#include "SpeechFixture.h"
#include "TinyWhisperModel.h"

#include "mlrt/whisper/WhisperConverter.h"

#include <QTemporaryDir>

#include <string>

// A tiny generated whisper.cpp model converted into a Sottovox model folder, and a few seconds of flite
// speech, made once per test program.
class ConvertedTinyModel {
public:
    static ConvertedTinyModel& shared()
    {
        static ConvertedTinyModel model;
        return model;
    }

    std::string folder() const { return m_dir.filePath("converted").toStdString(); }
    std::string speech() const { return m_dir.filePath("speech.wav").toStdString(); }
    std::string scratch() const { return m_dir.path().toStdString(); }
    // Empty when everything was made.
    std::string problem() const { return m_problem; }

private:
    ConvertedTinyModel()
    {
        const QString ggml = m_dir.filePath("tiny.ggml");
        if (Status written = TinyWhisperModel::write(ggml))
            m_problem = written->description.toStdString();
        else if (mlrt::Status converted = mlrt::WhisperConverter::convert(ggml.toStdString(), folder(), 2); !converted)
            m_problem = converted.error().message;
        else if (Status spoken = SpeechFixture::speak(m_dir.filePath("speech.wav"), "The quick brown fox jumps over the lazy dog.", 4.0))
            m_problem = spoken->description.toStdString();
    }

    QTemporaryDir m_dir;
    std::string m_problem;
};
