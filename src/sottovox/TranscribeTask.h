#pragma once

#include "AudioEncoding.h"
#include "DecodingOptions.h"
#include "FeatureExtracting.h"
#include "RandomSource.h"
#include "SegmentSeeker.h"
#include "TextDecoder.h"
#include "TranscriptionResult.h"
#include "WhisperTokenizer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>

namespace sottovox {

// One transcription run over 16 kHz mono samples: 30-second windows through log-mel, encoder and
// decoder, each window retried at higher temperatures while it fails the quality rules, then cut
// into segments with optional word timings. Stopping the token ends the run between predictions.
class TranscribeTask {
public:
    struct Components {
        std::shared_ptr<FeatureExtracting> featureExtractor;
        std::shared_ptr<AudioEncoding> audioEncoder;
        std::shared_ptr<TextDecoder> textDecoder;
        std::shared_ptr<SegmentSeeker> segmentSeeker;
        std::shared_ptr<WhisperTokenizer> tokenizer;
    };
    using SegmentCallback = std::function<void(const std::vector<TranscriptionSegment>&)>;

    TranscribeTask(TranscriptionTimings timings, Components components);
    virtual ~TranscribeTask() = default;

    Result<std::shared_ptr<TranscriptionResult>, WhisperError> transcribeSamples(const std::vector<float>& audio,
                                                                               std::optional<DecodingOptions> options = {},
                                                                               const TokenCallback& callback = {},
                                                                               std::stop_token stop = {});

    TranscriptionTimings timings;
    SegmentCallback segmentDiscoveryCallback;
    // The draws of temperature sampling; tests script them.
    std::shared_ptr<RandomSource> randomSource = RandomSource::system();
    // Progress of the current run in samples.
    std::atomic<std::int64_t> completedUnitCount{0};
    std::atomic<std::int64_t> totalUnitCount{0};

protected:
    virtual void prepareWindow(const mlrt::MultiArray& window, std::int64_t seek, std::int64_t segmentSize);
    virtual std::vector<TranscriptionSegment> finalizeWindowSegments(std::int64_t seek, std::int64_t segmentSize,
                                                                     std::vector<TranscriptionSegment> segments);

private:
    struct Run;

    Result<DecodingResult, WhisperError> decodeWithFallback(Run& run, const mlrt::MultiArray& encoderOutput);
    std::optional<WhisperError> transcribeWindow(Run& run, std::int64_t seek, std::int64_t segmentSize, std::int64_t& newSeek);
    std::shared_ptr<TranscriptionResult> assembleResult(const Run& run) const;

    Components m_components;
};

} // namespace sottovox
