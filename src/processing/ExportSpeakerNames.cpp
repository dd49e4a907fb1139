#include "processing/ExportSpeakerNames.h"

#include "model/SegmentSpeaker.h"
#include "model/TranscribeSegment.h"
#include "processing/ExportSegmentText.h"

#include <algorithm>

QByteArrayView ExportSpeakerNames::utf8(const TranscribeSegment& segment)
{
    const SegmentSpeaker* speaker = segment.speaker();
    const auto known = std::find_if(m_names.begin(), m_names.end(), [&](const auto& name) { return name.first == speaker; });
    if (known != m_names.end())
        return known->second;
    m_names.emplace_back(speaker, ExportSegmentText::speakerName(segment).toUtf8());
    return m_names.back().second;
}
