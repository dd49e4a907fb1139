/*
 * Holds the timings and counts that each window gathers on its own and that are later added to the
 * totals of the run.
 */
#pragma once

namespace marlowave {

// Clocks in seconds and counters of one extraction, summed over its windows; the clocks of windows
// embedded side by side add up.
struct EmbeddingStatistics {
    double fbankTotal = 0;
    double maskPrepTotal = 0;
    double resampleTotal = 0;
    double embeddingTotal = 0;
    double pldaTotal = 0;
    int windowsGathered = 0;
    int masksEvaluated = 0;
    // Speakers skipped because their weights, before or after resampling, sum to nothing.
    int emptyMasks = 0;
    // Speakers embedded with their full weights because too little was left without overlap.
    int fallbackMasks = 0;
    int masksGenerated = 0;
    // Sum of mask weights, not a count of frames: four frames at 0.5 add 2.
    double activeFrameTotal = 0;
    int pldaBatches = 0;
    int pldaEmbeddings = 0;

    // Adds field by field, so a new field must be added here too or its per-window values are
    // lost.
    EmbeddingStatistics& operator+=(const EmbeddingStatistics& other)
    {
        fbankTotal += other.fbankTotal;
        maskPrepTotal += other.maskPrepTotal;
        resampleTotal += other.resampleTotal;
        embeddingTotal += other.embeddingTotal;
        pldaTotal += other.pldaTotal;
        windowsGathered += other.windowsGathered;
        masksEvaluated += other.masksEvaluated;
        emptyMasks += other.emptyMasks;
        fallbackMasks += other.fallbackMasks;
        masksGenerated += other.masksGenerated;
        activeFrameTotal += other.activeFrameTotal;
        pldaBatches += other.pldaBatches;
        pldaEmbeddings += other.pldaEmbeddings;
        return *this;
    }
};

}
