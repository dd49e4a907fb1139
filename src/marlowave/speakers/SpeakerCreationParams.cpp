/*
 * Takes over a new speaker's values; the default name reads the member `id`, not the moved-from
 * parameter, which works because `id` is declared before `name`.
 */
#include "SpeakerCreationParams.h"

namespace marlowave {

SpeakerCreationParams::SpeakerCreationParams(std::string speakerId, std::optional<std::string> givenName,
                                             float speechDuration, std::vector<float> voicePrint, SpeakerDate created,
                                             SpeakerDate updated)
    : id(std::move(speakerId)), name(givenName ? std::move(*givenName) : "Speaker " + id), duration(speechDuration),
      embedding(std::move(voicePrint)), createdAt(created), updatedAt(updated)
{
}

}
