#pragma once

#include "model/SegmentExportTable.h"
#include "processing/ExportOptions.h"
#include "processing/ExportSpeakerNames.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

class TranscribeSegment;

// What a writer turns into text: the job's title, the export fields of the selected segments in order,
// and the options.
struct ExportSource {
    // A table of the segments' fields made for this export.
    ExportSource(QString jobTitle, const QList<TranscribeSegment*>& segments, ExportOptions chosen);
    // A table kept by the job (never null).
    ExportSource(QString jobTitle, std::shared_ptr<const SegmentExportTable> kept, ExportOptions chosen);

    QString title;
    std::shared_ptr<const SegmentExportTable> table;
    ExportOptions options;
    // When the job was made; formats that carry a date use it, so the same job exports the same bytes.
    QDateTime created;
    // One word of a segment as the engine timed it.
    struct Word {
        QByteArray utf8;
        float start = 0;
        float end = 0;
        float probability = 0;
    };
    // The words of each row, in row order, for the formats that carry them; null when not gathered.
    std::shared_ptr<const std::vector<std::vector<Word>>> words;
    // The job's language as chosen or detected ("en"); empty when unknown.
    QString language;
    // Filled as the writer asks for names.
    mutable ExportSpeakerNames speakerNames;

    const SegmentExportTable& rows() const { return *table; }
    // A size to reserve for the written text: its characters (texts and translations) plus
    // bytesPerSegment for the rest of each segment's lines.
    qsizetype expectedBytes(qsizetype bytesPerSegment) const;
};
