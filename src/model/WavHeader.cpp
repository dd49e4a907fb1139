/*
 * Walks a RIFF/WAVE file chunk by chunk and returns its format with the position and length of its
 * samples. The path overload opens the file and hands it to the device overload, which has
 * takeFormat fill and check the format and stops at the first "data" chunk. The queries at the end
 * work on the stored fields alone, so they need no open file.
 */
#include "model/WavHeader.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>

namespace {

constexpr int pcmTag = 1;
constexpr int floatTag = 3;
constexpr int extensibleTag = 0xFFFE;
// Enough of "fmt " for the extensible sub-format; the rest is skipped.
constexpr qint64 fmtBytesUsed = 40;

AppError headerError(WavHeader::Code code, const QString& path, const QString& what)
{
    return {"WavHeader", code, QString("Cannot read %1: %2").arg(path, what), {}};
}

quint16 u16(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 u32(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

WavHeader::Encoding encodingOf(int tag, int bits)
{
    // A pair not listed here is not an error: tag 1 with 12 bits becomes other, and frameBytes()
    // and frameCount() then give 0.
    if (tag == pcmTag && (bits == 8 || bits == 16 || bits == 24 || bits == 32))
        return WavHeader::Encoding::integer;
    if (tag == floatTag && (bits == 32 || bits == 64))
        return WavHeader::Encoding::floatingPoint;
    return WavHeader::Encoding::other;
}

// Takes the format from the "fmt " chunk's body; an error when no real file could have it.
std::optional<AppError> takeFormat(WavHeader& header, const QByteArray& fmt, const QString& path)
{
    // The fields read below end with the bit depth at bytes 14 and 15, so 16 bytes are the least
    // that will do.
    if (fmt.size() < 16)
        return headerError(WavHeader::notWav, path, "its \"fmt \" chunk is cut short");
    int tag = u16(fmt, 0);
    // Extensible headers keep the real encoding in the first two bytes of the sub-format GUID.
    if (tag == extensibleTag && fmt.size() >= 26)
        tag = u16(fmt, 24);
    // An extensible chunk shorter than 26 bytes still has 0xFFFE here, which encodingOf maps to
    // other.
    header.formatTag = tag;
    header.channels = u16(fmt, 2);
    // Capped before narrowing, or a large rate could turn negative: 0xFFFFFFFF becomes 2147483647
    // and is refused below as too high.
    header.sampleRate = int(std::min<quint32>(u32(fmt, 4), INT_MAX));
    header.blockAlign = u16(fmt, 12);
    header.bitsPerSample = u16(fmt, 14);
    header.encoding = encodingOf(tag, header.bitsPerSample);
    if (header.channels < 1 || header.channels > WavHeader::maxChannels)
        return headerError(WavHeader::impossibleFormat, path,
                           QString("its header claims %1 channels").arg(header.channels));
    if (header.sampleRate < 1 || header.sampleRate > WavHeader::maxSampleRate)
        return headerError(WavHeader::impossibleFormat, path,
                           QString("its header claims a sample rate of %1 Hz").arg(header.sampleRate));
    return std::nullopt;
}

} // namespace

Result<WavHeader> WavHeader::read(const QString& path)
{
    // A missing path passes this test, so that open() supplies the reason.
    if (QFileInfo(path).exists() && !QFileInfo(path).isFile())
        return headerError(cannotOpen, path, "it is not a regular file");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return headerError(cannotOpen, path, file.errorString());
    return read(file, path);
}

Result<WavHeader> WavHeader::read(QIODevice& file, const QString& path)
{
    WavHeader header;
    header.fileSize = file.size();
    if (!file.seek(0))
        return headerError(cannotOpen, path, file.errorString());
    const QByteArray riff = file.read(12);
    if (riff.size() < 12 || !riff.startsWith("RIFF") || riff.mid(8, 4) != "WAVE")
        return headerError(notWav, path, "it is not a RIFF/WAVE file");
    header.declaredRiffBytes = u32(riff, 4);

    bool haveFormat = false;
    for (qint64 at = 12; at + 8 <= header.fileSize;) {
        if (!file.seek(at))
            break;
        const QByteArray chunk = file.read(8);
        if (chunk.size() < 8)
            break;
        const quint32 size = u32(chunk, 4);
        const qint64 body = at + 8;
        if (chunk.startsWith("fmt ")) {
            // At most 40 bytes are read, but the next seek goes by the declared size, so a longer
            // chunk is still skipped whole.
            if (const auto refused = takeFormat(header, file.read(std::min<qint64>(size, fmtBytesUsed)), path))
                return *refused;
            haveFormat = true;
        } else if (chunk.startsWith("data")) {
            // The walk ends at "data", so a format placed after it would never be read.
            if (!haveFormat)
                return headerError(notWav, path, "its \"data\" chunk comes before its \"fmt \" chunk");
            const qint64 rest = header.fileSize - body;
            header.dataOffset = body;
            header.declaredDataBytes = size;
            // With the body at 44 in a file of 1044 bytes, a declared size of 2000 gives 1000.
            header.dataBytes = size == unknownSize ? rest : std::min<qint64>(size, rest);
            return header;
        }
        // Chunks are padded to an even length: one at 36 with size 5 has its body at 44 and the
        // next chunk at 50. The 64-bit sum cannot wrap for sizes near 4 GiB.
        at = body + qint64(size) + (size & 1);
    }
    return headerError(noData, path, "it has no \"data\" chunk");
}

bool WavHeader::isPcm16kMono() const
{
    return encoding == Encoding::integer && bitsPerSample == 16 && channels == 1 && sampleRate == 16000
           && blockAlign == 2;
}

bool WavHeader::isComplete() const
{
    // The RIFF size leaves out its own first 8 bytes: a 1044-byte file declares 1036.
    return declaredDataBytes != unknownSize && dataOffset + qint64(declaredDataBytes) <= fileSize
           && qint64(declaredRiffBytes) + 8 <= fileSize;
}

int WavHeader::frameBytes() const
{
    return encoding == Encoding::other ? 0 : channels * (bitsPerSample / 8);
}

qint64 WavHeader::frameCount() const
{
    const int bytes = frameBytes();
    // A partial last frame is dropped: 1002 bytes in 4-byte frames count as 250.
    return bytes > 0 ? dataBytes / bytes : 0;
}
