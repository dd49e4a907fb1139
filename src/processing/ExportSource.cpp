/*
 * Gathers what a writer reads; a segment list is first made into a table, so both constructors end
 * with one for rows and expectedBytes to dereference.
 */
#include "processing/ExportSource.h"

#include <utility>

ExportSource::ExportSource(QString jobTitle, const QList<TranscribeSegment*>& segments, ExportOptions chosen)
    : ExportSource(std::move(jobTitle), std::make_shared<const SegmentExportTable>(segments), chosen)
{
}

ExportSource::ExportSource(QString jobTitle, std::shared_ptr<const SegmentExportTable> kept, ExportOptions chosen)
    : title(std::move(jobTitle)), table(std::move(kept)), options(chosen)
{
}

qsizetype ExportSource::expectedBytes(qsizetype bytesPerSegment) const
{
    // An estimate, since title.size() counts UTF-16 units rather than bytes.
    return title.size() + 64 + table->textBytes() + bytesPerSegment * table->size();
}
