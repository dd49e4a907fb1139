#pragma once

#include "model/SegmentExportTable.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <vector>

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

    // The name of the row's speaker, "Speaker 1" when it has none.
    Name name(const SegmentExportTable& table, const SegmentExportTable::Row& row);

private:
    struct Entry {
        QByteArray utf8;
        bool plain;
    };
    // By the table's speaker index, the first for rows without a speaker.
    std::vector<std::optional<Entry>> m_names;
};
