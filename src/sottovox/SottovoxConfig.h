#pragma once

#include "AudioInputConfig.h"
#include "AudioProcessing.h"
#include "Logging.h"
#include "ModelComputeOptions.h"
#include "VoiceActivityDetector.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sottovox {

// Stages of the inference core; a configuration may put other implementations in their place.
class FeatureExtracting;
class AudioEncoding;
class TextDecoder;
class LogitsFiltering;
class SegmentSeeker;

// How a caller wants the pipeline set up; read once when the pipeline is created.
struct SottovoxConfig {
    std::optional<std::string> model;
    std::optional<std::string> downloadBase;
    std::optional<std::string> modelRepo;
    std::optional<std::string> modelToken;
    std::optional<std::string> modelFolder;
    std::optional<std::string> tokenizerFolder;
    std::optional<ModelComputeOptions> computeOptions;
    std::optional<AudioInputConfig> audioInputConfig;
    std::shared_ptr<AudioProcessing> audioProcessor;
    std::shared_ptr<FeatureExtracting> featureExtractor;
    std::shared_ptr<AudioEncoding> audioEncoder;
    std::shared_ptr<TextDecoder> textDecoder;
    std::optional<std::vector<std::shared_ptr<LogitsFiltering>>> logitsFilters;
    std::shared_ptr<SegmentSeeker> segmentSeeker;
    std::shared_ptr<VoiceActivityDetector> voiceActivityDetector;
    bool verbose = true;
    Logging::LogLevel logLevel = Logging::LogLevel::info;
    std::optional<bool> prewarm;
    std::optional<bool> load;
    bool download = true;
    bool useBackgroundDownloadSession = false;
    // Threads of every model prediction; 0 takes the runtime's default.
    int threadCount = 0;

    // The shared log level this configuration asks for: none when not verbose.
    Logging::LogLevel effectiveLogLevel() const { return verbose ? logLevel : Logging::LogLevel::none; }
};

} // namespace sottovox
