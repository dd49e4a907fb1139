#pragma once

#include "pipeline/SearchRule.h"
#include "pipeline/SegmentMatch.h"
#include "pipeline/ViewMode.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

class TranscribeSegment;

// The transcript as one run of rich text: each segment's text (or translation) followed by one space,
// the search term's hits marked, and the current hit emphasised where its offsets match a hit exactly.
class RunningTextBuilder {
public:
    RunningTextBuilder() = delete;

    struct Search {
        SearchRule rule;
        std::optional<SegmentMatch> currentMatch;
        QColor markText;
        int bodyPointSize = 13;
    };

    // The text a segment contributes: its translation in translated mode (empty when it has none), else its text.
    static QString displayedText(const TranscribeSegment& segment, ViewMode mode);
    static QString build(const QList<TranscribeSegment*>& ordered, ViewMode mode, const Search& search);
};
