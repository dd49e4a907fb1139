/*
 * Builds WAV bytes from the inside out: le16 and le32 encode numbers, chunk frames a body, riff
 * wraps the joined chunks.
 */
#include "WavBytes.h"

#include <QtEndian>

namespace WavBytes {

QByteArray le16(quint16 value)
{
    QByteArray bytes(2, 0);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray le32(quint32 value)
{
    QByteArray bytes(4, 0);
    qToLittleEndian(value, bytes.data());
    return bytes;
}

QByteArray chunk(const QByteArray& id, const QByteArray& body, std::optional<quint32> declaredSize)
{
    QByteArray out = id + le32(declaredSize.value_or(quint32(body.size()))) + body;
    // The size leaves out the pad: a 3-byte body declares 3 by default but takes 4.
    if (body.size() % 2)
        out += '\0';
    return out;
}

QByteArray format(quint16 tag, quint16 channels, quint32 rate, quint16 bits)
{
    // Bytes per frame: 2 channels of 16 bits give 4, so 64000 bytes a second at 16000 Hz.
    const quint16 blockAlign = quint16(channels * bits / 8);
    return chunk("fmt ", le16(tag) + le16(channels) + le32(rate) + le32(rate * blockAlign) + le16(blockAlign)
                             + le16(bits));
}

QByteArray pcmFormat(quint16 tag, quint16 channels, quint16 bits)
{
    return format(tag, channels, 16000, bits);
}

QByteArray samplesOf(const std::vector<int16_t>& samples)
{
    QByteArray out;
    for (int16_t s : samples)
        out += le16(quint16(s));
    return out;
}

QByteArray riff(const QByteArray& chunks)
{
    // The 4 counts "WAVE"; "RIFF" and the size field are not counted.
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

} // namespace WavBytes
