/*
 * Decodes the sample data of a WAV file into mono floats, block by block. open() must succeed
 * first: it reads the header, counts the frames and moves to the first sample. Each readBlock()
 * then lowers m_framesLeft and goes on from the current file position.
 */
#include "engines/whispercpp/WhisperCppWavReader.h"

#include <QtEndian>

namespace {

AppError readError(const QString& path, const QString& what)
{
    return AppError{QStringLiteral("WavHeader"), WavHeader::cannotOpen, QStringLiteral("Cannot read %1: %2").arg(path, what), {}};
}

float integerSample(const unsigned char* p, int bytes)
{
    switch (bytes) {
    // 8-bit samples are unsigned with silence at 128, so 0 gives -1, 128 gives 0 and 255 gives
    // 0.9921875.
    case 1: return (float(p[0]) - 128.0f) / 128.0f;
    case 2: return float(qint16(p[0] | (p[1] << 8))) / 32768.0f;
    // The three bytes fill the top of a 32-bit value so that shifting back by 8 carries the sign
    // down: FF FF FF becomes -1, not 16777215.
    case 3: return float(qint32((p[0] << 8) | (p[1] << 16) | (quint32(p[2]) << 24)) >> 8) / 8388608.0f;
    default: return float(double(qint32(p[0] | (p[1] << 8) | (p[2] << 16) | (quint32(p[3]) << 24))) / 2147483648.0);
    }
}

float floatSample(const unsigned char* p, int bytes)
{
    // Every width other than 4 is read as an 8-byte double, so unsupported widths must be turned
    // away beforehand.
    if (bytes == 4)
        return qFromLittleEndian<float>(p);
    return float(qFromLittleEndian<double>(p));
}

}

WhisperCppWavReader::WhisperCppWavReader(const QString& path)
    : m_path(path), m_file(path)
{
}

Status WhisperCppWavReader::open()
{
    if (!m_file.open(QIODevice::ReadOnly))
        return readError(m_path, m_file.errorString());
    Result<WavHeader> header = WavHeader::read(m_file, m_path);
    if (!header)
        return header.error();
    m_header = header.value();
    m_framesLeft = m_header.frameCount();
    if (!m_file.seek(m_header.dataOffset))
        return readError(m_path, m_file.errorString());
    return std::nullopt;
}

bool WhisperCppWavReader::isSupported() const
{
    return m_header.frameBytes() > 0;
}

Result<bool> WhisperCppWavReader::readBlock(std::vector<float>& mono)
{
    const qint64 frames = std::min(m_framesLeft, blockFrames);
    // An unsupported encoding gives false just as the end of the data does; isSupported() tells
    // the two apart.
    if (frames <= 0 || !isSupported())
        return false;
    const int frameBytes = m_header.frameBytes();
    m_bytes.resize(frames * frameBytes);
    // A short read is an error, and nothing of that block reaches mono.
    if (m_file.read(m_bytes.data(), m_bytes.size()) != m_bytes.size())
        return readError(m_path, QStringLiteral("the file ended early"));
    m_framesLeft -= frames;

    const int channels = m_header.channels;
    const int bytes = m_header.bitsPerSample / 8;
    const bool integer = m_header.encoding == WavHeader::Encoding::integer;
    const auto* p = reinterpret_cast<const unsigned char*>(m_bytes.constData());
    for (qint64 frame = 0; frame < frames; ++frame) {
        float sum = 0.0f;
        // The pointer moves on by one sample per channel and runs straight through the interleaved
        // frames. Stereo samples 0.5 and -0.25 average to 0.125.
        for (int c = 0; c < channels; ++c, p += bytes)
            sum += integer ? integerSample(p, bytes) : floatSample(p, bytes);
        mono.push_back(sum / float(channels));
    }
    return true;
}
