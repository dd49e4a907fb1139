#include "pipeline/WavFile.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <optional>

namespace {

constexpr int pcmFormat = 1;
constexpr int extensibleFormat = 0xFFFE;

AppError wavError(const QString& path, const QString& what)
{
    return {"WavFile", -1, QString("Cannot read WAV file %1: %2").arg(path, what), {}};
}

struct Chunk {
    QByteArray id;
    quint32 size = 0;
};

std::optional<Chunk> readChunkHeader(QFile& file)
{
    const QByteArray header = file.read(8);
    if (header.size() < 8)
        return std::nullopt;
    return Chunk{header.left(4), qFromLittleEndian<quint32>(header.constData() + 4)};
}

// Extensible headers keep the real encoding in the first two bytes of the sub-format GUID.
int effectiveFormat(const QByteArray& fmt)
{
    const int tag = qFromLittleEndian<quint16>(fmt.constData());
    if (tag == extensibleFormat && fmt.size() >= 26)
        return qFromLittleEndian<quint16>(fmt.constData() + 24);
    return tag;
}

} // namespace

Result<WavFile> WavFile::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return wavError(path, file.errorString());
    const QByteArray riff = file.read(12);
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return wavError(path, "not a RIFF/WAVE file");

    WavFile wav;
    bool haveFormat = false;
    while (const auto chunk = readChunkHeader(file)) {
        if (chunk->id == "fmt ") {
            const QByteArray fmt = file.read(chunk->size);
            if (fmt.size() < 16)
                return wavError(path, "truncated \"fmt \" chunk");
            if (chunk->size & 1)
                file.read(1);
            wav.m_formatTag = effectiveFormat(fmt);
            wav.m_channels = qFromLittleEndian<quint16>(fmt.constData() + 2);
            wav.m_sampleRate = qFromLittleEndian<quint32>(fmt.constData() + 4);
            wav.m_bitsPerSample = qFromLittleEndian<quint16>(fmt.constData() + 14);
            haveFormat = true;
        } else if (chunk->id == "data") {
            if (!haveFormat)
                return wavError(path, "\"data\" chunk before \"fmt \" chunk");
            if (wav.m_formatTag != pcmFormat || wav.m_bitsPerSample != 16 || wav.m_channels < 1 || wav.m_sampleRate < 1)
                return wavError(path, QString("unsupported encoding (format %1, %2 bits, %3 channels, %4 Hz)")
                                          .arg(wav.m_formatTag).arg(wav.m_bitsPerSample)
                                          .arg(wav.m_channels).arg(wav.m_sampleRate));
            // A writer that could not seek back leaves the size unset; the samples then run to the end of the file.
            const qint64 available = file.size() - file.pos();
            const qint64 bytes = std::min<qint64>(chunk->size, available) / 2 * 2;
            wav.m_samples.resize(bytes / 2);
            if (file.read(reinterpret_cast<char*>(wav.m_samples.data()), bytes) != bytes)
                return wavError(path, file.errorString());
            if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN)
                for (auto& sample : wav.m_samples)
                    sample = qFromLittleEndian(sample);
            return wav;
        } else if (!file.seek(file.pos() + chunk->size + (chunk->size & 1))) {
            break;
        }
    }
    return wavError(path, "no \"data\" chunk");
}

std::vector<float> WavFile::floatSamples() const
{
    std::vector<float> out(m_samples.size());
    std::transform(m_samples.begin(), m_samples.end(), out.begin(),
                   [](int16_t s) { return std::max(-1.0f, float(s) / 32767.0f); });
    return out;
}
