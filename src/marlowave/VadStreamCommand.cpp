/*
 * Runs a whole sample buffer through the streaming detector chunk by chunk and prints the events
 * it reports, stopping with the error of the first chunk that fails.
 */
#include "VadStreamCommand.h"

#include "FormattedNumber.h"

#include <algorithm>

namespace marlowave {

namespace {

constexpr int decimalPlaces = 3;

void print(std::ostream& out, const char* kind, double seconds)
{
    // Flushing after each line lets a reader on a pipe see an event as soon as it is found.
    out << kind << "\t" << formattedNumber("%.3f", seconds) << "\n" << std::flush;
}

}

Status printStreamEvents(VadManager& manager, std::span<const float> samples, std::ostream& out)
{
    const VadSegmentationConfig config = VadSegmentationConfig::defaultConfig();
    VadStreamState state = VadManager::makeStreamState();
    for (std::size_t start = 0; start < samples.size(); start += VadManager::chunkSize) {
        // The last chunk may be shorter and is passed at its real length, without padding.
        const std::size_t length = std::min<std::size_t>(VadManager::chunkSize, samples.size() - start);
        auto step = manager.processStreamingChunk(samples.subspan(start, length), state, config, true, decimalPlaces);
        if (!step)
            return step.error();
        // The next chunk must continue from this state, which carries the model's memory and the
        // running sample count.
        state = step->state;
        if (step->event)
            print(out, step->event->isStart() ? "start" : "end", step->event->time.value_or(0.0));
    }
    return std::nullopt;
}

}
