#pragma once

#include "engines/runners/SottovoxSegmenter.h"

class TranscribeJob;

// Writes a closed segment and its words as records of the job, and shows the segment on an open job
// page at once through the job's ordered cache.
struct TranscriptRecords {
    static void write(TranscribeJob* job, const SottovoxSegmenter::Segment& closed);
};
