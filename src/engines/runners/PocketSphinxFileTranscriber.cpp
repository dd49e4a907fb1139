/*
 * Decodes a WAV file from start to end on the calling thread. The opening audio is read once and
 * used twice: it warms the decoder up and is then decoded as the first pending samples. After that
 * the loop refills, feeds one block and reports progress until the reader runs dry or `stop` is
 * set.
 */
#include "engines/runners/PocketSphinxFileTranscriber.h"

#include "engines/runners/Pcm16WavReader.h"
#include "engines/runners/PocketSphinxDecoder.h"

#include <algorithm>
#include <span>

namespace {

Status feed(PocketSphinxDecoder& decoder, std::span<const int16_t> samples,
            const PocketSphinxFileTranscriber::Utterances& utterances)
{
    std::vector<PocketSphinxUtterance> closed;
    if (Status failed = decoder.feed(samples, closed))
        return failed;
    if (!closed.empty())
        utterances(std::move(closed));
    return std::nullopt;
}

} // namespace

Status PocketSphinxFileTranscriber::run(const PocketSphinxModelFiles& files, const QString& wavPath,
                                        const std::atomic<bool>& stop, const Utterances& utterances,
                                        const Progress& progress)
{
    Pcm16WavReader reader(wavPath);
    if (Status failed = reader.open())
        return failed;
    Result<std::unique_ptr<PocketSphinxDecoder>> made = PocketSphinxDecoder::create(files);
    if (!made)
        return made.error();
    PocketSphinxDecoder& decoder = *made.value();
    std::vector<int16_t> samples;
    if (Status failed = reader.read(samples, warmUpFrames))
        return failed;
    decoder.warmUp(samples);
    if (Status failed = decoder.begin())
        return failed;
    std::span<const int16_t> pending(samples);
    // At least 1, so the progress of a file without frames never divides by zero.
    const double frames = double(std::max<qint64>(1, reader.header().frameCount()));
    qint64 decoded = 0;
    while (!stop) {
        // `pending` points into `samples`, so the vector is refilled only once the view is used
        // up.
        if (pending.empty()) {
            if (Status failed = reader.read(samples, blockFrames))
                return failed;
            if (samples.empty())
                break;
            pending = samples;
        }
        // The 160000 warm-up frames go through as ten blocks of 16000, so `stop` and the progress
        // are served as often as later on.
        const std::span<const int16_t> block = pending.first(std::min<std::size_t>(pending.size(), blockFrames));
        if (Status failed = feed(decoder, block, utterances))
            return failed;
        pending = pending.subspan(block.size());
        decoded += qint64(block.size());
        progress(std::min(1.0, double(decoded) / frames));
    }
    // A stopped run returns no error, and the utterance still open is not handed over.
    if (stop)
        return std::nullopt;
    std::vector<PocketSphinxUtterance> last;
    if (Status failed = decoder.finish(last))
        return failed;
    if (!last.empty())
        utterances(std::move(last));
    return std::nullopt;
}
