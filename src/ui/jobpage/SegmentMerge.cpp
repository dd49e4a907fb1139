/*
 * Merges two segments in place by rewriting the earlier one's fields and then re-parenting the
 * later one's words.
 */
#include "ui/jobpage/SegmentMerge.h"

#include "model/TranscribeSegment.h"
#include "model/TranscribeWord.h"

#include <algorithm>

void SegmentMerge::fold(TranscribeSegment& earlier, TranscribeSegment& later)
{
    earlier.setText(earlier.text() + QLatin1Char(' ') + later.text());
    earlier.setOriginalText(earlier.originalText() + QLatin1Char(' ') + later.originalText());
    if (const std::optional<QString>& next = later.translatedText())
        earlier.setTranslatedText(earlier.translatedText() ? *earlier.translatedText() + QLatin1Char(' ') + *next
                                                           : *next);
    // Segments 0–2 and 3–5 lasting 2 each give end 5 but duration 4, as the gap isn't counted.
    earlier.setEnd(later.end());
    earlier.setDuration(earlier.duration() + later.duration());
    // Earlier words at 0, 1 and 4 make the moved ones start at 5; without words they start at 0.
    qint64 position = 0;
    for (const TranscribeWord* word : earlier.words())
        position = std::max(position, word->position() + 1);
    for (TranscribeWord* word : later.orderedWords()) {
        word->setSegment(&earlier);
        word->setPosition(position++);
    }
}
