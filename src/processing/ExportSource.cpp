#include "processing/ExportSource.h"

#include <utility>

ExportSource::ExportSource(QString title, const QList<TranscribeSegment*>& segments, ExportOptions options)
    : ExportSource(std::move(title), std::make_shared<const SegmentExportTable>(segments), options)
{
}

ExportSource::ExportSource(QString title, std::shared_ptr<const SegmentExportTable> table, ExportOptions options)
    : title(std::move(title)), table(std::move(table)), options(options)
{
}

qsizetype ExportSource::expectedBytes(qsizetype bytesPerSegment) const
{
    return title.size() + 64 + table->textBytes() + bytesPerSegment * table->size();
}
