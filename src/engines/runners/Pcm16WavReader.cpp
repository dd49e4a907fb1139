/*
 * Checks a WAV file's header and then hands out its samples in blocks. open() must succeed before
 * read(), since it places the file at the first sample and sets m_framesLeft, which read() counts
 * down to 0.
 */
#include "engines/runners/Pcm16WavReader.h"

#include <QtEndian>

#include <algorithm>

namespace {

AppError readError(int code, const QString& description)
{
    return AppError{QStringLiteral("Pcm16WavReader"), code, description, {}};
}

} // namespace

Pcm16WavReader::Pcm16WavReader(const QString& path) : m_path(path), m_file(path) {}

Status Pcm16WavReader::open()
{
    if (!m_file.open(QIODevice::ReadOnly))
        return readError(WavHeader::cannotOpen, QStringLiteral("Cannot open %1: %2").arg(m_path, m_file.errorString()));
    Result<WavHeader> header = WavHeader::read(m_file, m_path);
    if (!header)
        return header.error();
    m_header = header.value();
    if (!m_header.isPcm16kMono())
        return readError(WavHeader::impossibleFormat,
                         QStringLiteral("%1 is not 16 kHz mono 16-bit audio (%2 Hz, %3 channels, %4 bits)")
                             .arg(m_path)
                             .arg(m_header.sampleRate)
                             .arg(m_header.channels)
                             .arg(m_header.bitsPerSample));
    if (!m_file.seek(m_header.dataOffset))
        return readError(WavHeader::noData, QStringLiteral("Cannot reach the samples of %1").arg(m_path));
    m_framesLeft = m_header.frameCount();
    return std::nullopt;
}

Status Pcm16WavReader::read(std::vector<int16_t>& samples, qint64 maxFrames)
{
    // Bounded by the header's frame count, so chunks that follow the samples are not read as
    // sound.
    const qint64 frames = std::min(maxFrames, m_framesLeft);
    samples.resize(std::size_t(frames));
    const qint64 bytes = frames * qint64(sizeof(int16_t));
    // A short read is an error, not an early end; at the end of the samples frames is 0 and the
    // file is not touched.
    if (frames > 0 && m_file.read(reinterpret_cast<char*>(samples.data()), bytes) != bytes)
        return readError(WavHeader::noData, QStringLiteral("Cannot read the samples of %1: %2").arg(m_path, m_file.errorString()));
    m_framesLeft -= frames;
    // WAV samples are little-endian; this changes them only on a big-endian machine.
    for (int16_t& sample : samples)
        sample = qFromLittleEndian(sample);
    return std::nullopt;
}
