#pragma once

class TranscribeSegment;

// Folds the later of two neighbouring segments into the earlier one: texts joined by one blank,
// translations joined (or taken over), the later end, the summed stored durations, and the later
// segment's words moved over and numbered on from the earlier segment's last word. The later segment
// itself is left for the caller to remove.
class SegmentMerge {
public:
    SegmentMerge() = delete;

    static void fold(TranscribeSegment& earlier, TranscribeSegment& later);
};
