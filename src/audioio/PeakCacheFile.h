#pragma once

#include "Result.h"
#include "WaveformPeaks.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace audioio {

// The file a waveform was computed from, as it was then: a cache made from another file, or from this
// one before it changed, is not used.
struct SourceStamp {
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::uint64_t pathHash = 0;

    bool operator==(const SourceStamp&) const = default;
    // The stamp of the file now, or why it cannot be read.
    static Result<SourceStamp, std::string> of(const std::string& path);
};

// A job's waveform peaks on disk: a fixed header (magic, format version, the source's stamp, the peaks'
// rate and count), the min/max pairs, and a checksum over both. The reader trusts nothing in the file:
// every field is checked before it sizes anything.
class PeakCacheFile {
public:
    static constexpr std::uint32_t formatVersion = 1;
    static constexpr std::size_t headerSize = 48;
    static constexpr std::size_t checksumSize = 4;
    // No rate above this is written; one beyond it is damage, not a setting.
    static constexpr int maximumPeaksPerSecond = 8000;

    static std::vector<std::uint8_t> encode(const WaveformPeaks& peaks, const SourceStamp& source);
    // The peaks, or why they cannot be used (damaged, another version, stale, another file).
    static Result<WaveformPeaks, std::string> decode(const std::vector<std::uint8_t>& bytes, const SourceStamp& source);

    // Written beside and renamed over, so a reader never sees half a file.
    static std::optional<std::string> write(const std::string& path, const WaveformPeaks& peaks, const SourceStamp& source);
    static Result<WaveformPeaks, std::string> read(const std::string& path, const SourceStamp& source);
};

} // namespace audioio
