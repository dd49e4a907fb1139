#include "processing/ExportSource.h"

#include "model/TranscribeSegment.h"

#include <algorithm>
#include <cstdint>

namespace {

// The first lines of a segment's text; a longer one has its next lines fetched while the first are written.
void prefetch(const SegmentTextUtf8& utf8)
{
    constexpr std::uintptr_t lineSize = 64;
    const auto begin = reinterpret_cast<std::uintptr_t>(utf8.data());
    const std::uintptr_t end = begin + std::min<qsizetype>(utf8.text().size() + utf8.translation().size(), 256);
    for (std::uintptr_t line = begin & ~(lineSize - 1); line < end; line += lineSize)
        __builtin_prefetch(reinterpret_cast<const void*>(line));
}

} // namespace

// Texts sixteen segments ahead, and the segment records sixteen further: the lines around their UTF-8
// text, where the record keeps every field an export reads.
void ExportSource::prefetchAfter(qsizetype index) const
{
    constexpr qsizetype distance = 16;
    if (index + 2 * distance < segments.size()) {
        const char* const fields = reinterpret_cast<const char*>(&segments[index + 2 * distance]->utf8());
        __builtin_prefetch(fields - 32);
        __builtin_prefetch(fields + 32);
    }
    if (index + distance >= segments.size())
        return;
    prefetch(segments[index + distance]->utf8());
}

qsizetype ExportSource::expectedBytes(qsizetype bytesPerSegment) const
{
    qsizetype bytes = title.size() + 64;
    for (const TranscribeSegment* segment : segments)
        bytes += segment->utf8().text().size() + segment->utf8().translation().size() + bytesPerSegment;
    return bytes;
}
