#include "processing/ExportSource.h"

#include "model/TranscribeSegment.h"
#include "processing/ExportSegmentText.h"

#include <algorithm>

namespace {

// The first lines of a text; a longer one has its next lines fetched while the first are written.
void prefetch(const QString& text)
{
    const char* const begin = reinterpret_cast<const char*>(text.constData());
    const char* const end = begin + std::min<qsizetype>(text.size() * sizeof(QChar), 256);
    for (const char* line = begin; line < end; line += 64)
        __builtin_prefetch(line);
}

} // namespace

// Texts eight segments ahead, and the segment records eight further (whose fields lead to the texts).
void ExportSource::prefetchAfter(qsizetype index) const
{
    constexpr qsizetype distance = 16;
    if (index + 2 * distance < segments.size()) {
        const char* const record = reinterpret_cast<const char*>(segments[index + 2 * distance]);
        __builtin_prefetch(record);
        __builtin_prefetch(record + 64);
    }
    if (index + distance >= segments.size())
        return;
    const TranscribeSegment& ahead = *segments[index + distance];
    prefetch(ahead.text());
    prefetch(ExportSegmentText::translation(ahead));
}

qsizetype ExportSource::expectedBytes(qsizetype bytesPerSegment) const
{
    qsizetype bytes = title.size() + 64;
    for (const TranscribeSegment* segment : segments)
        bytes += segment->text().size() + ExportSegmentText::translation(*segment).size() + bytesPerSegment;
    return bytes;
}
