#pragma once

#include "marlowave/speakers/SpeakerDate.h"

#include <optional>
#include <string>
#include <string_view>

namespace marlowave {

// Dates of the speaker JSON: ISO 8601 in UTC with nanoseconds, "2026-12-14T17:47:34.123456789Z", so a
// record survives a round trip exactly.
std::string speakerDateText(SpeakerDate date);
// Reads that form; the fraction may have 0 to 9 digits.
std::optional<SpeakerDate> parseSpeakerDate(std::string_view text);

}
