#pragma once

#include <array>

// The nine stored record types, in the order the store registers them.
enum class RecordKind {
    transcribeJob,
    sottovoxModel,
    transcribeSegment,
    segmentSpeaker,
    systemSetting,
    aiServiceInstance,
    aiPrompt,
    transcribeWord,
    defaultSpeaker,
};

inline constexpr std::array<RecordKind, 9> kAllRecordKinds{
    RecordKind::transcribeJob,   RecordKind::sottovoxModel,     RecordKind::transcribeSegment,
    RecordKind::segmentSpeaker,  RecordKind::systemSetting,     RecordKind::aiServiceInstance,
    RecordKind::aiPrompt,        RecordKind::transcribeWord,    RecordKind::defaultSpeaker,
};
