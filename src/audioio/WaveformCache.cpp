#include "WaveformCache.h"

#include "PeakCacheFile.h"

namespace audioio {

Result<WaveformCache::Loaded, AudioError> WaveformCache::load(const std::string& cachePath,
                                                              const PeakExtraction::Request& request)
{
    auto source = SourceStamp::of(request.mediaPath);
    if (!source)
        return AudioError(source.error());
    auto cached = PeakCacheFile::read(cachePath, source.value());
    if (cached)
        return Loaded{std::move(cached.value()), {}, {}};
    auto computed = PeakExtraction::run(request);
    if (!computed)
        return computed.error();
    Loaded loaded{std::move(computed.value()), cached.error(), {}};
    // A file that changed while it was read is stamped as it was before, so the next look remakes it.
    if (auto failed = PeakCacheFile::write(cachePath, loaded.peaks, source.value()))
        loaded.writeProblem = *failed;
    return loaded;
}

} // namespace audioio
