/*
 * Turns waveform peaks into a checksummed byte image and back, and ties that image to the state of
 * the media file it came from. A caller takes a SourceStamp of the media and passes it to both
 * write() and read(). write() stores what encode() builds; read() bounds the file's size, loads it
 * and leaves the judgement to decode(). Failures come back as text.
 */
#include "PeakCacheFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace audioio {

namespace {

constexpr char magic[8] = {'S', 'C', 'R', 'V', 'P', 'E', 'A', 'K'};
// A cache larger than this stands for days of audio: damage, not a waveform.
constexpr std::uint64_t largestPeakCount = std::uint64_t(100) * 3600 * PeakCacheFile::maximumPeaksPerSecond;

std::uint32_t fnv1a32(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

std::uint64_t fnv1a64(const std::string& text)
{
    std::uint64_t hash = 14695981039346656037ull;
    // char may be signed; without the cast a byte above 127 would sign-extend and flip the hash's
    // upper bits.
    for (const char c : text)
        hash = (hash ^ std::uint8_t(c)) * 1099511628211ull;
    return hash;
}

// Low byte first whatever the host's order: the 32-bit value 1 becomes 01 00 00 00.
template <typename T>
void put(std::vector<std::uint8_t>& out, T value)
{
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out.push_back(std::uint8_t(std::uint64_t(value) >> (8 * i)));
}

template <typename T>
T take(const std::uint8_t* at)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= std::uint64_t(at[i]) << (8 * i);
    return T(value);
}

std::string systemError(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

} // namespace

Result<SourceStamp, std::string> SourceStamp::of(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return systemError("Cannot read", path);
    SourceStamp stamp;
    stamp.size = std::uint64_t(info.st_size);
    stamp.modifiedNs = std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    // Hashes the path as spelled, so another spelling of the same file counts as another file.
    stamp.pathHash = fnv1a64(path);
    return stamp;
}

std::vector<std::uint8_t> PeakCacheFile::encode(const WaveformPeaks& peaks, const SourceStamp& source)
{
    std::vector<std::uint8_t> out;
    out.reserve(headerSize + peaks.pairs.size() + checksumSize);
    out.insert(out.end(), std::begin(magic), std::end(magic));
    // decode() reads these fields at fixed offsets: version 8, rate 12, size 16, time 24, path
    // hash 32, count 40, pairs from 48. Changing their order or width means changing both sides
    // and formatVersion.
    put<std::uint32_t>(out, formatVersion);
    put<std::uint32_t>(out, std::uint32_t(peaks.peaksPerSecond));
    put<std::uint64_t>(out, source.size);
    put<std::int64_t>(out, source.modifiedNs);
    put<std::uint64_t>(out, source.pathHash);
    put<std::uint64_t>(out, peaks.count());
    for (const std::int8_t value : peaks.pairs)
        out.push_back(std::uint8_t(value));
    // The hash is computed before put() appends, so the checksum does not cover itself.
    put<std::uint32_t>(out, fnv1a32(out.data(), out.size()));
    return out;
}

Result<WaveformPeaks, std::string> PeakCacheFile::decode(const std::vector<std::uint8_t>& bytes,
                                                         const SourceStamp& source)
{
    // Keeps the fixed-offset reads below inside the buffer, even for a count of 0.
    if (bytes.size() < headerSize + checksumSize)
        return std::string("the waveform cache is truncated");
    const std::uint8_t* data = bytes.data();
    if (std::memcmp(data, magic, sizeof magic) != 0)
        return std::string("the file is not a waveform cache");
    if (take<std::uint32_t>(data + 8) != formatVersion)
        return std::string("the waveform cache has another format version");
    const std::uint32_t rate = take<std::uint32_t>(data + 12);
    const std::uint64_t count = take<std::uint64_t>(data + 40);
    // The count is bounded before it is doubled, so the sum cannot wrap, and the size must match
    // exactly: 3 peaks need 48 + 6 + 4 = 58 bytes.
    if (rate == 0 || rate > std::uint32_t(maximumPeaksPerSecond) || count > largestPeakCount
        || bytes.size() != headerSize + 2 * count + checksumSize)
        return std::string("the waveform cache is damaged");
    const std::size_t body = bytes.size() - checksumSize;
    if (take<std::uint32_t>(data + body) != fnv1a32(data, body))
        return std::string("the waveform cache is damaged");
    const SourceStamp stamp{take<std::uint64_t>(data + 16), take<std::int64_t>(data + 24),
                            take<std::uint64_t>(data + 32)};
    if (stamp.pathHash != source.pathHash)
        return std::string("the waveform cache is of another file");
    if (stamp != source)
        return std::string("the media file changed since its waveform was made");
    WaveformPeaks peaks;
    peaks.peaksPerSecond = int(rate);
    peaks.pairs.resize(2 * count);
    std::memcpy(peaks.pairs.data(), data + headerSize, peaks.pairs.size());
    return peaks;
}

std::optional<std::string> PeakCacheFile::write(const std::string& path, const WaveformPeaks& peaks,
                                                const SourceStamp& source)
{
    const std::vector<std::uint8_t> bytes = encode(peaks, source);
    // In the same directory as the target, so the rename stays within one file system and replaces
    // the old cache in one step.
    const std::string partial = path + ".part";
    std::ofstream out(partial, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    // A full disk may only show at close; the part is never left behind.
    if (!out) {
        // The message is built first, since remove() may change errno.
        const std::string why = systemError("Cannot write", partial);
        std::remove(partial.c_str());
        return why;
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        const std::string why = systemError("Cannot replace", path);
        std::remove(partial.c_str());
        return why;
    }
    return std::nullopt;
}

Result<WaveformPeaks, std::string> PeakCacheFile::read(const std::string& path, const SourceStamp& source)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::string("there is no waveform cache yet");
    // The size is bounded before it sizes the buffer; an empty file passes here and is turned down
    // by decode().
    if (!S_ISREG(info.st_mode) || std::uint64_t(info.st_size) > headerSize + 2 * largestPeakCount + checksumSize)
        return std::string("the waveform cache is damaged");
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(std::size_t(info.st_size));
    // Also taken when the file cannot be opened or shrank after stat().
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
        return std::string("the waveform cache is truncated");
    return decode(bytes, source);
}

} // namespace audioio
