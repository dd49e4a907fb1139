/*
 * Converts a speaker's name on first use and keeps it by speaker index, so one object must serve
 * one table only.
 */
#include "processing/ExportSpeakerNames.h"

#include "processing/AsciiScan.h"
#include "processing/ExportSegmentText.h"

namespace {

bool isPlain(QByteArrayView utf8)
{
    return !utf8.isEmpty() && utf8.front() > ' ' && static_cast<uchar>(utf8.front()) < 0x80
        && !AsciiScan::hasSpecialByte<true, '"', '\\', ',', '&', '<', '>'>(utf8);
}

} // namespace

ExportSpeakerNames::Name ExportSpeakerNames::name(const SegmentExportTable& table, const SegmentExportTable::Row& row)
{
    // Index -1, a row without a speaker, goes to slot 0, and speaker 2 to slot 3.
    const size_t slot = size_t(row.speaker + 1);
    if (m_names.size() <= slot)
        m_names.resize(size_t(table.speakerCount() + 1));
    std::optional<Entry>& entry = m_names[slot];
    if (!entry) {
        QByteArray utf8 = ExportSegmentText::speakerName(table.speaker(row.speaker)).toUtf8();
        const bool plain = isPlain(utf8);
        entry = Entry{std::move(utf8), plain};
    }
    // The view points into the kept bytes, so it must not outlive this object.
    return {entry->utf8, entry->plain};
}
