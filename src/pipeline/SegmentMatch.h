#pragma once

#include <QString>
#include <QUuid>

// One search hit: the segment it lies in and where, in the text that was searched
// (the segment's text or its translation; the hit does not say which).
struct SegmentMatch {
    QUuid id;
    QString segmentID;
    qsizetype start = 0;
    qsizetype length = 0;
};
