#pragma once

#include "SpeechFixture.h"
#include "TinyWhisperModel.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// One tiny model and one spoken WAV file, made once for a whole test program.
class TinyModelFixture {
public:
    static TinyModelFixture& shared()
    {
        static TinyModelFixture fixture;
        return fixture;
    }

    QString modelPath() const { return m_dir.filePath(QStringLiteral("tiny.ggml")); }
    // 8 s of speech, longer than the model's phrase.
    QString speechPath() const { return m_dir.filePath(QStringLiteral("speech.wav")); }
    // 1.5 s of speech: the phrase's first segment ends at 2 s, after the audio.
    QString shortSpeechPath() const { return m_dir.filePath(QStringLiteral("short.wav")); }
    QString folder() const { return m_dir.path(); }

    // Nothing when both files were made.
    QString problem() const { return m_problem; }

private:
    TinyModelFixture()
    {
        if (Status failed = TinyWhisperModel::write(modelPath()))
            m_problem = failed->description;
        else if (Status spoken = SpeechFixture::speak(speechPath(),
                                                      QStringLiteral("The quick brown fox jumps over the lazy dog. "
                                                                     "She sells sea shells by the sea shore."),
                                                      8.0))
            m_problem = spoken->description;
        else if (Status spokenShort = SpeechFixture::speak(shortSpeechPath(), QStringLiteral("Hello there."), 1.5))
            m_problem = spokenShort->description;
    }

    QTemporaryDir m_dir;
    QString m_problem;
};
