/*
 * Finds a WAV file's format and samples by walking its chunks with positioned reads, without
 * loading the audio itself. The RIFF/WAVE header is checked first; then each "fmt " chunk met on
 * the way is decoded by format and vetted by formatProblem before the walk goes on. The walk ends
 * at the first "data" chunk, which needs a format before it, or with an error when the chunks run
 * out.
 */
#include "WavLayout.h"

#include "AudioFile.h"

#include <algorithm>
#include <cstring>

namespace audioio {

namespace {

// The size a stream writer leaves in the "data" chunk when it cannot go back to fill it in; the samples
// then run to the end of the file.
constexpr std::uint32_t unknownLength = 0xFFFFFFFF;

std::uint32_t little32(const unsigned char* bytes)
{
    // Lowest byte first, whatever the host's own order: the bytes 44 AC 00 00 give 0xAC44, which
    // is 44100.
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
}

std::uint16_t little16(const unsigned char* bytes)
{
    return std::uint16_t(bytes[0] | bytes[1] << 8);
}

// The "fmt " chunk's fields, the encoding taken from the sub-format of an extensible header.
std::optional<WavLayout> format(const mlrt::RegularFile& file, std::uint64_t offset, std::uint32_t size)
{
    unsigned char fmt[40];
    if (size < 16 || !file.readAt(offset, fmt, 16))
        return std::nullopt;
    WavLayout layout;
    layout.encoding = little16(fmt);
    layout.channels = little16(fmt + 2);
    // Capped so that a rate beyond the range of int does not turn negative in the cast.
    layout.sampleRate = int(std::min<std::uint32_t>(little32(fmt + 4), 0x7FFFFFFF));
    layout.bits = little16(fmt + 14);
    // An extensible header keeps the real encoding in its sub-format, 24 bytes into the chunk, so
    // the other 24 of its 40 bytes are read too. A shorter one keeps 0xFFFE as its encoding.
    if (layout.encoding == 0xFFFE && size >= 40) {
        if (!file.readAt(offset + 16, fmt + 16, 24))
            return std::nullopt;
        layout.encoding = little16(fmt + 24);
    }
    return layout;
}

std::optional<std::string> formatProblem(const WavLayout& layout)
{
    if (layout.channels < 1)
        return "its header gives no channels";
    if (layout.channels > WavLayout::maxChannels)
        return "its header claims " + std::to_string(layout.channels) + " channels, more than the " +
               std::to_string(WavLayout::maxChannels) + " a WAV file is read with";
    return AudioFile::sampleRateProblem(layout.sampleRate);
}

} // namespace

Result<std::optional<WavLayout>, AudioError> WavLayout::read(const mlrt::RegularFile& file, const std::string& path)
{
    const std::uint64_t fileSize = file.size();
    unsigned char header[12];
    if (fileSize < 12 || !file.readAt(0, header, 12) || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
        return std::optional<WavLayout>();
    std::optional<WavLayout> layout;
    for (std::uint64_t at = 12;;) {
        unsigned char chunk[8];
        if (at + 8 > fileSize || !file.readAt(at, chunk, 8))
            return AudioError::unreadable(path, "it has no \"data\" chunk");
        const std::uint32_t size = little32(chunk + 4);
        const std::uint64_t body = at + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (!(layout = format(file, body, size)))
                return AudioError::unreadable(path, "its \"fmt \" chunk is short");
            if (const std::optional<std::string> problem = formatProblem(*layout))
                return AudioError::unreadable(path, *problem);
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!layout)
                return AudioError::unreadable(path, "its \"data\" chunk comes before any \"fmt \" chunk");
            // Cannot wrap below zero: the check at the top of the loop has shown that the chunk's
            // 8 header bytes end within the file.
            const std::uint64_t held = fileSize - body;
            if (size != unknownLength && size > held)
                return AudioError::unreadable(path, "it is cut short: its header promises " + std::to_string(size) +
                                                        " bytes of audio, the file holds " + std::to_string(held));
            layout->dataOffset = body;
            layout->dataSize = size == unknownLength ? held : size;
            return layout;
        }
        // Chunk bodies are padded to an even length: a body at 20 of size 5 puts the next header
        // at 26.
        at = body + size + (size & 1);
    }
}

} // namespace audioio
