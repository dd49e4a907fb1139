#pragma once

#include "marlowave/speakers/SpeakerDate.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace marlowave {

// An immutable snapshot of a speaker, free to hand across threads.
struct SendableSpeaker {
    std::int64_t id = 0;
    std::string name;
    float duration = 0;
    std::vector<float> mainEmbedding;
    SpeakerDate createdAt;
    SpeakerDate updatedAt;

    // The name, or "Speaker #<id>" when the name is empty.
    std::string displayName() const;

    // Equal when id and name are equal; the hash uses the id alone.
    bool operator==(const SendableSpeaker& other) const { return id == other.id && name == other.name; }
};

}

template <>
struct std::hash<marlowave::SendableSpeaker> {
    std::size_t operator()(const marlowave::SendableSpeaker& speaker) const noexcept
    {
        return std::hash<std::int64_t>{}(speaker.id);
    }
};
