#include "SinkRecording.h"

#include "DiesWithTest.h"
#include "HangCeiling.h"

#include <QDeadlineTimer>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Bursts in the tests' files peak at half of full scale; a tenth stays clear of resampling ripple.
constexpr int loud = 32767 / 10;
constexpr int silenceBefore = SinkRecording::rate / 20;

} // namespace

SinkRecording::SinkRecording()
{
    diesWithTest(m_parec);
    // Blocks are stamped as the event loop hands them over, as the tests wait on it.
    QObject::connect(&m_parec, &QProcess::readyReadStandardOutput, [this] { readAvailable(); });
}

SinkRecording::~SinkRecording()
{
    m_parec.kill();
    m_parec.waitForFinished(hangCeilingMs);
}

bool SinkRecording::start()
{
    // A desktop's sink renders a fifth of a second ahead; the player's own stream asks for about as much.
    m_parec.start("parec", {"--device=scrivora_sink.monitor", "--format=s16le", "--channels=1",
                            "--rate=" + QString::number(rate), "--latency-msec=200", "--raw"});
    if (!m_parec.waitForStarted(hangCeilingMs))
        return false;
    for (QDeadlineTimer deadline(hangCeilingMs); m_samples.isEmpty() && !deadline.hasExpired();) {
        if (m_parec.state() == QProcess::NotRunning)
            return false;
        m_parec.waitForReadyRead(100);
        readAvailable();
    }
    return !m_samples.isEmpty();
}

void SinkRecording::readAvailable()
{
    m_parec.waitForReadyRead(0);
    const QByteArray block = m_parec.readAllStandardOutput();
    if (block.isEmpty())
        return;
    m_samples += block;
    m_sinceLastBlock.start();
}

void SinkRecording::mark()
{
    readAvailable();
    m_markedSample = recordedSamples() + m_sinceLastBlock.elapsed() * rate / 1000;
    m_sinceMark.start();
}

double SinkRecording::secondsSinceMark()
{
    readAvailable();
    return double(recordedSamples() - m_markedSample) / rate;
}

std::vector<double> SinkRecording::onsetsSinceMark()
{
    readAvailable();
    std::vector<double> onsets;
    int quiet = silenceBefore;
    for (qsizetype i = m_markedSample; i < recordedSamples(); ++i) {
        int16_t sample = 0;
        std::memcpy(&sample, m_samples.constData() + i * qsizetype(sizeof(int16_t)), sizeof sample);
        if (std::abs(int(sample)) < loud) {
            ++quiet;
            continue;
        }
        if (quiet >= silenceBefore)
            onsets.push_back(double(i - m_markedSample) / rate);
        quiet = 0;
    }
    return onsets;
}
