#pragma once

#include "processing/ExportOptions.h"
#include "processing/ExportSpeakerNames.h"

#include <QList>
#include <QString>

class TranscribeSegment;

// What a writer turns into text: the job's title, the selected segments in order, and the options.
struct ExportSource {
    QString title;
    QList<TranscribeSegment*> segments;
    ExportOptions options;
    // Filled as the writer asks for names.
    mutable ExportSpeakerNames speakerNames;

    // A size to reserve for the written text: its characters (texts and translations) plus
    // bytesPerSegment for the rest of each segment's lines.
    qsizetype expectedBytes(qsizetype bytesPerSegment) const;
    // Asks for the memory of the segments a few places after index, so that their loads overlap the
    // writing of this one instead of stalling the writer when it gets there: writing is bound by them.
    void prefetchAfter(qsizetype index) const;
};
