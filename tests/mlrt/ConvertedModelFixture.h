#pragma once

#include "TinyWhisperModel.h"

#include "mlrt/whisper/WhisperConverter.h"

#include <QDir>
#include <QTemporaryDir>

#include <string>
#include <vector>

// A tiny generated whisper.cpp model and its conversion, made once for the whole test program; a
// base-sized one (d = 512, 8 heads, 6 + 6 layers) likewise when a test asks for it.
class ConvertedModelFixture {
public:
    static ConvertedModelFixture& shared()
    {
        static ConvertedModelFixture fixture{TinyWhisperModel::Options{}};
        return fixture;
    }
    static ConvertedModelFixture& baseSized()
    {
        static ConvertedModelFixture fixture{TinyWhisperModel::Options{.state = 512, .heads = 8, .audioLayers = 6, .textLayers = 6}};
        return fixture;
    }

    std::string ggmlPath() const { return m_dir.filePath(QStringLiteral("tiny.ggml")).toStdString(); }
    std::string folder() const { return m_dir.filePath(QStringLiteral("converted")).toStdString(); }
    std::string model(const char* name) const { return folder() + "/" + name + ".mlmodelc"; }
    std::string scratch() const { return m_dir.path().toStdString(); }
    // Empty when the model was made and converted.
    std::string problem() const { return m_problem; }

    // 30 s of deterministic test audio: tones that come and go over noise, then quiet.
    static std::vector<float> audio()
    {
        std::vector<float> samples(480000, 0.0f);
        uint32_t state = 12345;
        for (size_t i = 0; i < 400000; ++i) {
            state = state * 1664525u + 1013904223u;
            const float noise = (float(state >> 8) / float(1 << 24) - 0.5f) * 0.02f;
            const double t = double(i) / 16000.0;
            const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 0.3 * t);
            samples[i] = float(0.3 * envelope * std::sin(2 * M_PI * (220.0 + 40.0 * t) * t) +
                               0.1 * std::sin(2 * M_PI * 1800.0 * t)) + noise;
        }
        return samples;
    }

private:
    explicit ConvertedModelFixture(const TinyWhisperModel::Options& options)
    {
        if (Status written = TinyWhisperModel::write(QString::fromStdString(ggmlPath()), options))
            m_problem = written->description.toStdString();
        else if (mlrt::Status converted = mlrt::WhisperConverter::convert(ggmlPath(), folder(), 1); !converted)
            m_problem = converted.error().message;
    }

    QTemporaryDir m_dir;
    std::string m_problem;
};
