/*
 * Has WavHeader locate the audio data, then turns its 16-bit samples into floats block by block.
 * The path overload only opens the file; the QIODevice overload does the work and uses path for
 * messages. Failures come back as an AppError, with header errors passed on unchanged.
 */
#include "processing/WavSampleReader.h"

#include "model/WavHeader.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <algorithm>

Result<std::vector<float>> WavSampleReader::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return AppError{QStringLiteral("WavSampleReader"), 1,
                        QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()), {}};
    return read(file, path);
}

Result<std::vector<float>> WavSampleReader::read(QIODevice& file, const QString& path)
{
    Result<WavHeader> header = WavHeader::read(file, path);
    if (!header)
        return header.error();
    const WavHeader& format = header.value();
    if (format.encoding != WavHeader::Encoding::integer || format.bitsPerSample != 16 || format.channels != 1)
        return AppError{QStringLiteral("WavSampleReader"), 2,
                        QStringLiteral("%1 is not 16-bit mono PCM audio").arg(path), {}};
    if (!file.seek(format.dataOffset))
        return AppError{QStringLiteral("WavSampleReader"), 3, QStringLiteral("Cannot read %1").arg(path), {}};
    std::vector<float> samples;
    samples.reserve(size_t(format.dataBytes / 2));
    // An odd last byte is not a whole sample: 7 data bytes leave 6, which give three samples.
    qint64 left = format.dataBytes - format.dataBytes % 2;
    while (left > 0) {
        const QByteArray block = file.read(std::min(left, blockBytes - blockBytes % 2));
        // The data can end before the size in the header is reached; the samples read so far are
        // then returned.
        if (block.isEmpty())
            break;
        left -= block.size();
        for (qsizetype i = 0; i + 1 < block.size(); i += 2) {
            const qint16 value = qFromLittleEndian<qint16>(block.constData() + i);
            // -32768 / 32767 lies just below -1, so the lowest sample needs the clamp.
            samples.push_back(std::clamp(float(value) / 32767.0f, -1.0f, 1.0f));
        }
    }
    return samples;
}
