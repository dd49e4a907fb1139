#include "engines/whispercpp/WhisperCppWavReader.h"

#include <QFile>
#include <QtEndian>


namespace {

const QString domain = QStringLiteral("WhisperCppWavReader");

AppError wavError(int code, const QString& message, const QString& path)
{
    return AppError{domain, code, message + QStringLiteral(": ") + path, {}};
}

quint16 u16(const char* p) { return qFromLittleEndian<quint16>(p); }
quint32 u32(const char* p) { return qFromLittleEndian<quint32>(p); }

WhisperCppWavReader::Encoding encodingOf(quint16 formatTag, const QByteArray& fmt)
{
    constexpr quint16 pcm = 1, ieeeFloat = 3, extensible = 0xFFFE;
    if (formatTag == extensible && fmt.size() >= 26)
        formatTag = u16(fmt.constData() + 24); // the sub-format GUID starts with the plain tag
    if (formatTag == pcm)
        return WhisperCppWavReader::Encoding::integer;
    if (formatTag == ieeeFloat)
        return WhisperCppWavReader::Encoding::floatingPoint;
    return WhisperCppWavReader::Encoding::other;
}

float integerSample(const unsigned char* p, int bytes)
{
    switch (bytes) {
    case 1: return (float(p[0]) - 128.0f) / 128.0f;
    case 2: return float(qint16(p[0] | (p[1] << 8))) / 32768.0f;
    case 3: return float(qint32((p[0] << 8) | (p[1] << 16) | (quint32(p[2]) << 24)) >> 8) / 8388608.0f;
    default: return float(double(qint32(p[0] | (p[1] << 8) | (p[2] << 16) | (quint32(p[3]) << 24))) / 2147483648.0);
    }
}

float floatSample(const unsigned char* p, int bytes)
{
    if (bytes == 4)
        return qFromLittleEndian<float>(p);
    return float(qFromLittleEndian<double>(p));
}

}

qsizetype WhisperCppWavReader::Audio::frameCount() const
{
    const qsizetype frameBytes = qsizetype(channels) * (bitsPerSample / 8);
    return frameBytes > 0 ? data.size() / frameBytes : 0;
}

bool WhisperCppWavReader::Audio::isSupported() const
{
    if (channels <= 0 || sampleRate <= 0)
        return false;
    if (encoding == Encoding::integer)
        return bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32;
    if (encoding == Encoding::floatingPoint)
        return bitsPerSample == 32 || bitsPerSample == 64;
    return false;
}

std::vector<float> WhisperCppWavReader::Audio::toFloat() const
{
    if (!isSupported())
        return {};
    const int bytes = bitsPerSample / 8;
    const qsizetype count = frameCount() * channels;
    std::vector<float> samples(static_cast<size_t>(count));
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData());
    for (qsizetype i = 0; i < count; ++i, p += bytes)
        samples[size_t(i)] = encoding == Encoding::integer ? integerSample(p, bytes) : floatSample(p, bytes);
    return samples;
}

Result<WhisperCppWavReader::Audio> WhisperCppWavReader::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return wavError(1, QStringLiteral("Could not open audio file"), path);
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return wavError(2, QStringLiteral("Not a WAV file"), path);

    Audio audio;
    bool haveFormat = false;
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        const qsizetype size = u32(bytes.constData() + at + 4);
        const qsizetype body = at + 8;
        // Streamed writers leave the data size open; the rest of the file is then the data.
        const qsizetype available = std::min<qsizetype>(size, bytes.size() - body);
        if (id == "fmt " && available >= 16) {
            const QByteArray fmt = bytes.mid(body, available);
            audio.channels = u16(fmt.constData() + 2);
            audio.sampleRate = int(u32(fmt.constData() + 4));
            audio.bitsPerSample = u16(fmt.constData() + 14);
            audio.encoding = encodingOf(u16(fmt.constData()), fmt);
            haveFormat = true;
        } else if (id == "data" && haveFormat) {
            audio.data = bytes.mid(body, available);
            return audio;
        }
        at = body + size + (size & 1);
    }
    return wavError(2, QStringLiteral("Not a WAV file"), path);
}
