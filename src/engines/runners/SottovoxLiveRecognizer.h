#pragma once

#include "capture/GrowingWindowRecognizer.h"

#include "sottovox/DecodingOptions.h"
#include "sottovox/Sottovox.h"
#include "sottovox/TranscriptionSegment.h"

#include <memory>
#include <vector>

// Live text from a Sottovox Whisper model by local agreement over a growing window. Its encoder takes a
// whole 30 s window whatever the audio, so short windows cost as much as long ones.
class SottovoxLiveRecognizer : public GrowingWindowRecognizer {
public:
    static constexpr double stepSeconds = 1;

    // Loads the model folder the configuration names; fails with a readable reason when it cannot.
    static Result<std::unique_ptr<LiveRecognizer>> create(const sottovox::SottovoxConfig& config,
                                                          sottovox::DecodingOptions options);
    // On an engine already loaded.
    SottovoxLiveRecognizer(std::shared_ptr<sottovox::Sottovox> engine, sottovox::DecodingOptions options);

    // One try per step with word times: a live step has no time for the fallbacks a file gets.
    static sottovox::DecodingOptions liveOptions(sottovox::DecodingOptions options);
    static std::vector<LiveWord> wordsOf(const std::vector<sottovox::TranscriptionSegment>& segments, double offset,
                                         double windowEnd);

protected:
    Result<std::vector<LiveWord>> decodeWindow(const std::vector<float>& window, double windowStart) override;

private:
    std::shared_ptr<sottovox::Sottovox> m_engine;
    sottovox::DecodingOptions m_options;
};
