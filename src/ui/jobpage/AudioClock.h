#pragma once

// The media player's pipelines play on the clock of their own sound.
namespace AudioClock {

// Qt's player fixes its pipelines on the system clock, so the audio sink reads any gap between the sound
// server's clock and the system's as sound it is late with and drops sound to close it: on a sink with a
// desktop's latency the sound came late, then ran fast and the time ran ahead of it. From the first call
// on, every pipeline fixed on a clock chooses its own again once it gets elements, and so takes the audio
// sink's: the sound sets the pace and the position follows what was heard.
void followTheSound();

} // namespace AudioClock
