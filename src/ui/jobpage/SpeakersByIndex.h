#pragma once

#include <QList>

class SegmentSpeaker;
class TranscribeJob;

// The job's speakers by ascending index; equal indexes keep the job's order. None without a job.
QList<SegmentSpeaker*> speakersByIndex(const TranscribeJob* job);
