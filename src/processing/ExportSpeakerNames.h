#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <vector>

class SegmentSpeaker;
class TranscribeSegment;

// Speaker names as UTF-8 for one export: each speaker's name is converted once, however many of its
// segments the export writes.
class ExportSpeakerNames {
public:
    struct Name {
        QByteArrayView utf8;
        // Every format can write it as it is: it starts with a visible ASCII character and holds no
        // control character and nothing any format quotes, escapes or splits at.
        bool plain = false;
    };

    // The segment's speaker's name, "Speaker 1" when it has none.
    Name name(const TranscribeSegment& segment);

private:
    struct Entry {
        const SegmentSpeaker* speaker;
        QByteArray utf8;
        bool plain;
    };
    // A job has a handful of speakers, so a list is quicker to search than a hash.
    std::vector<Entry> m_names;
};
