#include "SpeakerCreationParams.h"

namespace marlowave {

SpeakerCreationParams::SpeakerCreationParams(std::string id, std::optional<std::string> name, float duration,
                                             std::vector<float> embedding, SpeakerDate createdAt,
                                             SpeakerDate updatedAt)
    : id(std::move(id)), name(name ? std::move(*name) : "Speaker " + this->id), duration(duration),
      embedding(std::move(embedding)), createdAt(createdAt), updatedAt(updatedAt)
{
}

}
