#include "processing/ExportSpeakerNames.h"

#include "model/SegmentSpeaker.h"
#include "model/TranscribeSegment.h"
#include "processing/AsciiScan.h"
#include "processing/ExportSegmentText.h"

#include <algorithm>

namespace {

bool isPlain(QByteArrayView utf8)
{
    return !utf8.isEmpty() && utf8.front() > ' ' && static_cast<uchar>(utf8.front()) < 0x80
        && !AsciiScan::hasSpecialByte<true, '"', '\\', ',', '&', '<', '>'>(utf8);
}

} // namespace

ExportSpeakerNames::Name ExportSpeakerNames::name(const TranscribeSegment& segment)
{
    const SegmentSpeaker* speaker = segment.speaker();
    auto known = std::find_if(m_names.begin(), m_names.end(), [&](const Entry& entry) { return entry.speaker == speaker; });
    if (known == m_names.end()) {
        QByteArray utf8 = ExportSegmentText::speakerName(segment).toUtf8();
        const bool plain = isPlain(utf8);
        known = m_names.insert(m_names.end(), {speaker, std::move(utf8), plain});
    }
    return {known->utf8, known->plain};
}
