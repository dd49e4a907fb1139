/*
 * Streams 16-bit PCM to disk without knowing its length beforehand. open() puts down a header with
 * a data size of zero, write() appends samples and counts their bytes, and finish() goes back to
 * overwrite the header with the real sizes. The calls have to come in that order, and until
 * finish() succeeds the header still describes an empty file.
 */
#include "pipeline/WavWriter.h"

#include "model/DiskFull.h"

#include <QtEndian>

namespace {

void appendLE16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void appendLE32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

} // namespace

WavWriter::WavWriter(const QString& path, int sampleRate, int channels)
    : m_file(path), m_sampleRate(sampleRate), m_channels(channels)
{
}

Status WavWriter::open()
{
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate) || m_file.write(header(0)) != 44)
        return fileError("create");
    return std::nullopt;
}

// The bytes go out as they are, so the caller supplies interleaved little-endian samples. The
// count grows only after a complete write.
Status WavWriter::write(const char* data, qint64 size)
{
    if (m_file.write(data, size) != size)
        return fileError("write");
    m_dataBytes += size;
    return std::nullopt;
}

Status WavWriter::finish()
{
    // The new header is also 44 bytes long, so it covers the first one exactly and leaves the
    // samples untouched. flush() comes before close() because close() returns nothing by which a
    // failed last write could be reported.
    const QByteArray complete = header(quint32(m_dataBytes));
    if (!m_file.seek(0) || m_file.write(complete) != 44 || !m_file.flush())
        return fileError("finish");
    m_file.close();
    return std::nullopt;
}

QByteArray WavWriter::header(quint32 dataBytes) const
{
    // One frame holds a 2-byte sample per channel. For 16000 Hz mono that is 2 bytes a frame and
    // 32000 bytes a second.
    const int blockAlign = m_channels * 2;
    QByteArray out("RIFF");
    // The RIFF size leaves out its own 8-byte start, so it is 44 - 8 = 36 plus the data: 32036 for
    // 32000 bytes of samples.
    appendLE32(out, 36 + dataBytes);
    out.append("WAVEfmt ");
    // The format block is 16 bytes long, and the 1 after it marks plain PCM.
    appendLE32(out, 16);
    appendLE16(out, 1);
    appendLE16(out, quint16(m_channels));
    appendLE32(out, quint32(m_sampleRate));
    appendLE32(out, quint32(m_sampleRate * blockAlign));
    appendLE16(out, quint16(blockAlign));
    appendLE16(out, 16);
    out.append("data");
    appendLE32(out, dataBytes);
    return out;
}

AppError WavWriter::fileError(const QString& action) const
{
    // Reads the file's last error, so it must be called before another operation on m_file changes
    // that.
    const QString reason = m_file.errorString();
    return {"WavWriter", int(m_file.error()),
            DiskFull::isReportedIn(reason) ? DiskFull::message(m_file.fileName())
                                           : QString("Could not %1 WAV file %2: %3").arg(action, m_file.fileName(), reason),
            {}};
}
