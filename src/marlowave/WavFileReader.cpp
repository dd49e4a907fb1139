/*
 * Reads a WAV file into 16 kHz mono floats. The layout is parsed and the format checked first,
 * then the audio is read in blocks of whole frames; each block is decoded, averaged over its
 * channels and pushed through one resampler that appends to the result. A failure at any stage
 * returns an error carrying the path, and the samples gathered so far are dropped.
 */
#include "WavFileReader.h"

#include "LinearResampler.h"

#include <audioio/WavLayout.h>
#include <mlrt/RegularFile.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace marlowave {

namespace {

constexpr std::size_t blockBytes = 1 << 16;

std::uint32_t little32(const unsigned char* bytes)
{
    // Each byte is widened to unsigned before the shift, since a top byte of 0x80 or more would
    // otherwise be shifted into the sign bit of an int.
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
}

std::uint16_t little16(const unsigned char* bytes)
{
    return std::uint16_t(bytes[0] | bytes[1] << 8);
}

float sampleAt(const unsigned char* bytes, const audioio::WavLayout& format)
{
    switch (format.bits) {
    case 8:
        // 8-bit WAV samples are unsigned with silence at 128, so 0 gives -1 and 255 gives
        // 0.9921875.
        return (float(bytes[0]) - 128.0f) / 128.0f;
    case 16:
        return float(std::int16_t(little16(bytes))) / 32768.0f;
    case 24:
        // The three bytes go into the top of a 32-bit word so that the sample's sign bit becomes
        // the word's; dividing by 256 then restores the scale. Bytes 00 00 80 become -2147483648,
        // then -8388608, then -1.0.
        return float(std::int32_t(std::uint32_t(bytes[0]) << 8 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 24) / 256)
            / 8388608.0f;
    // Only 32-bit samples get here, because read16kMono refuses other widths; the encoding tells
    // float from integer.
    default:
        if (format.encoding == 3) {
            // Building the integer from bytes and copying its bits gives the right float whatever
            // the machine's byte order.
            const std::uint32_t raw = little32(bytes);
            float value = 0;
            std::memcpy(&value, &raw, sizeof value);
            return value;
        }
        return float(double(std::int32_t(little32(bytes))) / 2147483648.0);
    }
}

Error invalid(const std::string& path, const std::string& message)
{
    return Error{Error::Kind::fileReadCorruptFile, message, 0, path};
}

}

Result<std::vector<float>> WavFileReader::read16kMono(const std::string& path)
{
    mlrt::Result<mlrt::RegularFile> file = mlrt::RegularFile::open(path);
    if (!file)
        return Error{file.error().code == mlrt::Error::Code::fileNotFound ? Error::Kind::fileNoSuchFile : Error::Kind::fileReadCorruptFile,
                     "Failed to read audio file: " + file.error().message, 0, path};
    const auto layout = audioio::WavLayout::read(file.value(), path);
    if (!layout)
        return invalid(path, layout.error().message());
    // Two outcomes are kept apart: an error above means the layout could not be read, an empty
    // value here means the file is not WAVE at all.
    if (!layout.value())
        return invalid(path, audioio::AudioError::unreadable(path, "not a RIFF WAVE file").message());
    const audioio::WavLayout& format = *layout.value();
    // In the WAVE format, encoding 1 is integer PCM and 3 is IEEE float.
    const bool integer = format.encoding == 1 && (format.bits == 8 || format.bits == 16 || format.bits == 24 || format.bits == 32);
    const bool floating = format.encoding == 3 && format.bits == 32;
    if (!integer && !floating)
        return invalid(path, audioio::AudioError::unreadable(path, "only PCM and 32-bit float WAV are read").message());
    const std::size_t frameBytes = std::size_t(format.bits / 8) * std::size_t(format.channels);
    // Integer division leaves out an incomplete last frame: 1003 bytes of 4-byte frames count as
    // 250 frames.
    const std::int64_t frames = std::int64_t(format.dataSize / frameBytes);
    LinearResampler resampler(format.sampleRate, 16000, frames);
    std::vector<float> samples;
    // Rounded down to whole frames so that no frame is split between two reads: 6-byte frames give
    // 65532 bytes instead of 65536.
    std::vector<unsigned char> block(blockBytes - blockBytes % frameBytes);
    std::vector<float> mono;
    std::uint64_t offset = format.dataOffset;
    for (std::int64_t left = frames; left > 0;) {
        const std::int64_t take = std::min<std::int64_t>(left, std::int64_t(block.size() / frameBytes));
        const std::size_t bytes = std::size_t(take) * frameBytes;
        if (!file.value().readAt(offset, block.data(), bytes))
            return invalid(path, audioio::AudioError::unreadable(path, "its audio could not be read to the end").message());
        // The loop below adds each channel's share to these values, so they must be back at zero
        // for every block.
        mono.assign(std::size_t(take), 0.0f);
        for (std::int64_t i = 0; i < take; ++i)
            for (int c = 0; c < format.channels; ++c)
                mono[std::size_t(i)] += sampleAt(block.data() + std::size_t(i) * frameBytes + std::size_t(c * format.bits / 8), format)
                    / float(format.channels);
        resampler.push(mono.data(), take, samples);
        offset += bytes;
        left -= take;
    }
    return samples;
}

}
