#pragma once

#include "pipeline/AudioConversion.h"
#include "pipeline/WavWriter.h"

#include <QAudioDecoder>

#include <optional>

// Converts with the platform media reader (QtMultimedia's decoder) when no working ffmpeg is at hand.
// It decodes the input's default audio stream straight to 16 kHz mono 16-bit samples.
class DecoderConversion : public AudioConversion {
    Q_OBJECT
public:
    DecoderConversion(QString input, QString output, Progress progress, Completion completion);

    void start() override;

protected:
    void stopWork() override;

private:
    void takeBuffer();
    void decodingFinished();
    void decodingFailed(QAudioDecoder::Error error);

    QAudioDecoder* m_decoder = nullptr;
    std::optional<WavWriter> m_writer;
    bool m_gotAudio = false;
};
