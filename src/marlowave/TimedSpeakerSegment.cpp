/*
 * Builds speaker turns under fresh ids and prints each as start, end and speaker separated by
 * tabs; the id, embedding and quality score stay out of the printed line.
 */
#include "TimedSpeakerSegment.h"

#include "FormattedNumber.h"
#include "Uuid.h"

namespace marlowave {

TimedSpeakerSegment TimedSpeakerSegment::make(std::string speakerId, std::vector<float> embedding,
                                              float startTimeSeconds, float endTimeSeconds, float qualityScore)
{
    return {makeUuid(), std::move(speakerId), std::move(embedding), startTimeSeconds, endTimeSeconds, qualityScore};
}

std::string TimedSpeakerSegment::line() const
{
    return formattedNumber("%.3f", startTimeSeconds) + "\t" + formattedNumber("%.3f", endTimeSeconds) + "\t" + speakerId;
}

}
