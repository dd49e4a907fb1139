/*
 * Loads a 16-bit integer WAV file into memory and offers its samples as floats. read() lets
 * WavHeader find the format and the position of the samples, refuses other encodings, then copies
 * the sample bytes straight into the vector. The constructor is private, so callers get an object
 * from a read that succeeded.
 */
#include "pipeline/WavFile.h"

#include "model/WavHeader.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>

namespace {

AppError wavError(const QString& path, const QString& what)
{
    return {"WavFile", -1, QString("Cannot read WAV file %1: %2").arg(path, what), {}};
}

} // namespace

Result<WavFile> WavFile::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return wavError(path, file.errorString());
    const Result<WavHeader> header = WavHeader::read(file, path);
    if (!header)
        return header.error();
    const WavHeader& format = header.value();
    // The samples are read directly into int16_t below, so any other width or a float encoding has
    // to stop here.
    if (format.encoding != WavHeader::Encoding::integer || format.bitsPerSample != 16)
        return wavError(path, QString("unsupported encoding (format %1, %2 bits, %3 channels, %4 Hz)")
                                  .arg(format.formatTag).arg(format.bitsPerSample)
                                  .arg(format.channels).arg(format.sampleRate));
    WavFile wav;
    wav.m_formatTag = format.formatTag;
    wav.m_channels = format.channels;
    wav.m_sampleRate = format.sampleRate;
    wav.m_bitsPerSample = format.bitsPerSample;
    // Rounds down to whole samples: 7 data bytes give 6 bytes and 3 samples, so the read cannot
    // run past the vector.
    const qint64 bytes = format.dataBytes / 2 * 2;
    wav.m_samples.resize(size_t(bytes / 2));
    if (!file.seek(format.dataOffset) || file.read(reinterpret_cast<char*>(wav.m_samples.data()), bytes) != bytes)
        return wavError(path, file.errorString());
    // WAV samples are little-endian; the raw bytes already fit a little-endian machine and need
    // swapping on others.
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN)
        for (auto& sample : wav.m_samples)
            sample = qFromLittleEndian(sample);
    return wav;
}

std::vector<float> WavFile::floatSamples() const
{
    std::vector<float> out(m_samples.size());
    // Dividing by 32767 takes the highest sample to exactly 1.0, but -32768 to about -1.00003,
    // hence the lower clamp. No upper clamp is needed.
    std::transform(m_samples.begin(), m_samples.end(), out.begin(),
                   [](int16_t s) { return std::max(-1.0f, float(s) / 32767.0f); });
    return out;
}
