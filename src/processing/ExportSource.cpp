#include "processing/ExportSource.h"

#include "model/TranscribeSegment.h"
#include "processing/ExportSegmentText.h"

qsizetype ExportSource::expectedBytes(qsizetype bytesPerSegment) const
{
    qsizetype bytes = title.size() + 64;
    for (const TranscribeSegment* segment : segments)
        bytes += segment->text().size() + ExportSegmentText::translation(*segment).size() + bytesPerSegment;
    return bytes;
}
