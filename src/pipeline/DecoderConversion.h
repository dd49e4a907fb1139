#pragma once

#include "model/Scheduler.h"
#include "pipeline/AudioConversion.h"
#include "pipeline/WavWriter.h"

#include <QAudioDecoder>

#include <optional>

// Converts with the platform media reader (QtMultimedia's decoder) when no working ffmpeg is at hand.
// It decodes the input's default audio stream straight to 16 kHz mono 16-bit samples. The decoder can stall
// on some broken files without reporting anything, so a watchdog fails the conversion when no audio has
// come for a while.
class DecoderConversion : public AudioConversion {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds stallLimit{30};

    DecoderConversion(QString input, QString output, Progress progress, Completion completion, Scheduler& scheduler);

    void start() override;

protected:
    void stopWork() override;

private:
    void takeBuffer();
    void decodingFinished();
    void decodingFailed(QAudioDecoder::Error error);
    void armWatchdog();
    void stalled();

    QAudioDecoder* m_decoder = nullptr;
    std::optional<WavWriter> m_writer;
    bool m_gotAudio = false;
    Scheduler& m_scheduler;
    std::optional<Scheduler::TaskId> m_watchdog;
};
