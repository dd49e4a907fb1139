#pragma once

#include "StreamingAudioSampleSource.h"

#include <memory>
#include <string>

namespace marlowave {

// A sample source over a memory-mapped private file of raw little-endian floats. Copies share the
// mapping and the file; the file goes at cleanup() or when the last copy goes, whichever is first.
class DiskBackedAudioSampleSource : public StreamingAudioSampleSource {
public:
    static constexpr int floatStride = 4;

    // Maps the file and takes charge of deleting it; on failure the file is deleted too.
    static std::shared_ptr<DiskBackedAudioSampleSource> open(const std::string& path, std::string& problem);

    std::int64_t sampleCount() const override { return m_sampleCount; }
    void copySamples(float* destination, std::int64_t offset, std::int64_t count) const override;
    const std::string& filePath() const;
    void cleanup() const;

private:
    struct Mapping;
    explicit DiskBackedAudioSampleSource(std::shared_ptr<Mapping> mapping);

    std::shared_ptr<Mapping> m_mapping;
    std::int64_t m_sampleCount = 0;
};

}
