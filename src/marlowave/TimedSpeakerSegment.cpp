#include "TimedSpeakerSegment.h"

#include "Uuid.h"

namespace marlowave {

TimedSpeakerSegment TimedSpeakerSegment::make(std::string speakerId, std::vector<float> embedding,
                                              float startTimeSeconds, float endTimeSeconds, float qualityScore)
{
    return {makeUuid(), std::move(speakerId), std::move(embedding), startTimeSeconds, endTimeSeconds, qualityScore};
}

}
