#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

// Bytes of hand-made RIFF/WAVE files, for parsers fed files no tool would write.
namespace WavBytes {

QByteArray le16(quint16 value);
QByteArray le32(quint32 value);
// A chunk with its size (the body's unless declared) and the pad byte of an odd body.
QByteArray chunk(const QByteArray& id, const QByteArray& body, std::optional<quint32> declaredSize = std::nullopt);
QByteArray format(quint16 tag, quint16 channels, quint32 rate, quint16 bits);
QByteArray pcmFormat(quint16 tag = 1, quint16 channels = 1, quint16 bits = 16);
QByteArray samplesOf(const std::vector<int16_t>& samples);
// "RIFF", its size and "WAVE" before the chunks.
QByteArray riff(const QByteArray& chunks);

} // namespace WavBytes
