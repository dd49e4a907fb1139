#pragma once

// The Parakeet model version a catalogue row stands for.
enum class AsrModelVersion {
    v2,
    v3,
};
