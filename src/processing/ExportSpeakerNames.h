#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <utility>
#include <vector>

class SegmentSpeaker;
class TranscribeSegment;

// Speaker names as UTF-8 for one export: each speaker's name is converted once, however many of its
// segments the export writes.
class ExportSpeakerNames {
public:
    // The segment's speaker's name, "Speaker 1" when it has none.
    QByteArrayView utf8(const TranscribeSegment& segment);

private:
    // A job has a handful of speakers, so a list is quicker to search than a hash.
    std::vector<std::pair<const SegmentSpeaker*, QByteArray>> m_names;
};
