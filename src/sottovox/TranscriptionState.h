/*
 * Names the stages of a transcription and gives each a display text.
 */
#pragma once

#include <string>

namespace sottovox {

enum class TranscriptionState { convertingAudio, transcribing, finished };

inline std::string description(TranscriptionState state)
{
    switch (state) {
    case TranscriptionState::convertingAudio:
        return "Converting Audio";
    case TranscriptionState::transcribing:
        return "Transcribing";
    case TranscriptionState::finished:
        return "Finished";
    }
    // Reached only by a value cast from outside the enumerators, which yields an empty string.
    return {};
}

} // namespace sottovox
