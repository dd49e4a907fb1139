#pragma once

#include "model/RawEnum.h"

// How a subtitle cue names its speaker. SRT offers the name before the text and the name line; WebVTT
// offers its voice span and the name line.
enum class SubtitleSpeakerStyle {
    voice,
    colon,
    brackets,
    nameLine,
};

SCRIVORA_RAW_ENUM(SubtitleSpeakerStyle, true, 4,
    {SubtitleSpeakerStyle::voice, "Voice Span"},
    {SubtitleSpeakerStyle::colon, "Name: Text"},
    {SubtitleSpeakerStyle::brackets, "[Name] Text"},
    {SubtitleSpeakerStyle::nameLine, "Name Line"});
