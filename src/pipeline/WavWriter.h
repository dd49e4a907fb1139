#pragma once

#include "model/Result.h"

#include <QFile>

// Writes 16-bit PCM into a RIFF/WAVE file: a 44-byte header whose sizes are filled in by finish().
class WavWriter {
public:
    WavWriter(const QString& path, int sampleRate, int channels);

    Status open();
    Status write(const char* data, qint64 size);
    Status finish();

private:
    QByteArray header(quint32 dataBytes) const;
    AppError fileError(const QString& action) const;

    QFile m_file;
    int m_sampleRate;
    int m_channels;
    qint64 m_dataBytes = 0;
};
