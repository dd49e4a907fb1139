#include "WavFileReader.h"

#include "LinearResampler.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace marlowave {

namespace {

constexpr std::size_t blockBytes = 1 << 16;
// libsndfile's limit, which the other readers meet through it; it also keeps a frame within one block.
constexpr int maxChannels = 1024;

std::uint32_t little32(const unsigned char* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
}

std::uint16_t little16(const unsigned char* bytes)
{
    return std::uint16_t(bytes[0] | bytes[1] << 8);
}

struct Format {
    int encoding = 0; // 1 integer PCM, 3 float
    int channels = 0;
    int sampleRate = 0;
    int bits = 0;
};

float sampleAt(const unsigned char* bytes, const Format& format)
{
    switch (format.bits) {
    case 8:
        return (float(bytes[0]) - 128.0f) / 128.0f;
    case 16:
        return float(std::int16_t(little16(bytes))) / 32768.0f;
    case 24:
        return float(std::int32_t(std::uint32_t(bytes[0]) << 8 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 24) / 256)
            / 8388608.0f;
    default:
        if (format.encoding == 3) {
            const std::uint32_t raw = little32(bytes);
            float value = 0;
            std::memcpy(&value, &raw, sizeof value);
            return value;
        }
        return float(double(std::int32_t(little32(bytes))) / 2147483648.0);
    }
}

Error invalid(const std::string& path, const std::string& why)
{
    return Error{Error::Kind::fileReadCorruptFile, "Cannot read " + path + ": " + why, 0, path};
}

}

Result<std::vector<float>> WavFileReader::read16kMono(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return Error{Error::Kind::fileNoSuchFile, "Cannot open " + path, 0, path};
    unsigned char header[12];
    if (!file.read(reinterpret_cast<char*>(header), 12) || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return invalid(path, "not a RIFF WAVE file");
    Format format;
    for (;;) {
        unsigned char chunk[8];
        if (!file.read(reinterpret_cast<char*>(chunk), 8))
            return invalid(path, "no \"data\" chunk");
        const std::uint32_t size = little32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            unsigned char fmt[16];
            if (size < 16 || !file.read(reinterpret_cast<char*>(fmt), 16))
                return invalid(path, "short \"fmt \" chunk");
            std::uint16_t encoding = little16(fmt);
            if (encoding == 0xFFFE && size >= 40) { // extensible: the sub-format's first two bytes say PCM or float
                unsigned char extension[24];
                if (!file.read(reinterpret_cast<char*>(extension), 24))
                    return invalid(path, "short \"fmt \" chunk");
                encoding = little16(extension + 8);
                file.seekg(std::streamoff(size - 40 + (size & 1)), std::ios::cur);
            } else {
                file.seekg(std::streamoff(size - 16 + (size & 1)), std::ios::cur);
            }
            format = {encoding, little16(fmt + 2), int(little32(fmt + 4)), little16(fmt + 14)};
            continue;
        }
        if (std::memcmp(chunk, "data", 4) != 0) {
            file.seekg(std::streamoff(size + (size & 1)), std::ios::cur);
            continue;
        }
        const bool integer = format.encoding == 1 && (format.bits == 8 || format.bits == 16 || format.bits == 24 || format.bits == 32);
        const bool floating = format.encoding == 3 && format.bits == 32;
        if (!integer && !floating)
            return invalid(path, "only PCM and 32-bit float WAV are read");
        if (format.channels < 1 || format.sampleRate < 1)
            return invalid(path, "no channels or no sample rate");
        if (format.channels > maxChannels)
            return invalid(path, "its header claims " + std::to_string(format.channels) + " channels, more than the " +
                                     std::to_string(maxChannels) + " a WAV file is read with");
        const std::size_t frameBytes = std::size_t(format.bits / 8) * std::size_t(format.channels);
        const std::int64_t frames = std::int64_t(size / frameBytes);
        LinearResampler resampler(format.sampleRate, 16000, frames);
        std::vector<float> samples;
        std::vector<unsigned char> block(blockBytes - blockBytes % frameBytes);
        std::vector<float> mono;
        for (std::int64_t left = frames; left > 0;) {
            const std::int64_t take = std::min<std::int64_t>(left, std::int64_t(block.size() / frameBytes));
            if (!file.read(reinterpret_cast<char*>(block.data()), std::streamsize(std::size_t(take) * frameBytes)))
                return invalid(path, "the \"data\" chunk ends early");
            mono.assign(std::size_t(take), 0.0f);
            for (std::int64_t i = 0; i < take; ++i)
                for (int c = 0; c < format.channels; ++c)
                    mono[std::size_t(i)] += sampleAt(block.data() + std::size_t(i) * frameBytes + std::size_t(c * format.bits / 8), format)
                        / float(format.channels);
            resampler.push(mono.data(), take, samples);
            left -= take;
        }
        return samples;
    }
}

}
