/*
 * Turns live float audio into words through a PocketSphinxDecoder. accept() first holds the
 * opening audio until enough has followed the first sound, then warms the decoder up and decodes
 * what was held; later samples go straight to feed(). m_seconds is the clock of all audio heard or
 * skipped, and m_streamStart places the decoder's own times on it. finish() ends the decoder's
 * stream, and the next feed() begins another, which is also how an overlong utterance is cut.
 */
#include "engines/runners/PocketSphinxLiveRecognizer.h"

#include <algorithm>
#include <cmath>

namespace {

// Clamped first, since louder samples would not fit 16 bits: 1.0 and anything above give 32767,
// 0.5 gives 16384 and -1.0 gives -32767.
std::vector<int16_t> pcm16(std::span<const float> samples)
{
    std::vector<int16_t> out(samples.size());
    std::transform(samples.begin(), samples.end(), out.begin(),
                   [](float sample) { return int16_t(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f)); });
    return out;
}

} // namespace

Result<std::unique_ptr<LiveRecognizer>> PocketSphinxLiveRecognizer::create(const PocketSphinxModelFiles& files)
{
    Result<std::unique_ptr<PocketSphinxDecoder>> made = PocketSphinxDecoder::create(files);
    if (!made)
        return made.error();
    return std::unique_ptr<LiveRecognizer>(new PocketSphinxLiveRecognizer(std::move(made).value()));
}

PocketSphinxLiveRecognizer::PocketSphinxLiveRecognizer(std::unique_ptr<PocketSphinxDecoder> decoder)
    : m_decoder(std::move(decoder))
{
}

Result<LiveUpdate> PocketSphinxLiveRecognizer::accept(std::span<const float> samples)
{
    LiveUpdate update;
    const std::vector<int16_t> pcm = pcm16(samples);
    // Advanced before decoding, so from here on m_seconds is the time at the end of these samples.
    m_seconds += double(samples.size()) / sampleRate;
    if (!m_warmedUp) {
        m_opening.insert(m_opening.end(), pcm.begin(), pcm.end());
        std::size_t sound = firstSound(m_opening);
        const auto lead = std::size_t(leadSeconds * sampleRate);
        if (sound > lead) {
            // Whole 10 ms frames, so the frames stay where they fall however the audio was handed over.
            const std::size_t cut = (sound - lead) / frameSamples * frameSamples;
            // With frames of 160 samples, a surplus of 1000 drops 960, which is 6 frames. In
            // silence `sound` is the buffer's size, so the buffer is trimmed to about the lead
            // instead of growing.
            m_opening.erase(m_opening.begin(), m_opening.begin() + std::ptrdiff_t(cut));
            sound -= cut;
        }
        // Only audio from the first sound on counts; while there is none the difference is 0 and
        // the wait goes on.
        if (double(m_opening.size() - std::min(sound, m_opening.size())) < warmUpSeconds * sampleRate)
            return update;
        if (Status failed = warmUp(sound, update))
            return *failed;
        return update;
    }
    if (Status failed = feed(pcm, update))
        return *failed;
    // Restarts the limit whenever words were committed or none are under way, so it measures one
    // unbroken stretch of tentative words.
    if (!update.committed.empty() || update.tentative.empty())
        m_utteranceStart = m_seconds;
    if (m_seconds - m_utteranceStart < maxUtteranceSeconds)
        return update;
    // Ending the stream forces the open utterance out as committed words; its guesses are then
    // cleared, or they would show twice.
    Result<LiveUpdate> cut = finish();
    if (!cut)
        return cut.error();
    update.committed.insert(update.committed.end(), cut.value().committed.begin(), cut.value().committed.end());
    update.tentative.clear();
    return update;
}

// Returns the start of the first whole frame whose root mean square level exceeds the floor, or
// the size when there is none. A tail shorter than a frame is not judged.
std::size_t PocketSphinxLiveRecognizer::firstSound(std::span<const int16_t> samples)
{
    const double floor = soundLevel * 32767.0;
    for (std::size_t at = 0; at + frameSamples <= samples.size(); at += frameSamples) {
        double energy = 0;
        for (std::size_t i = at; i < at + frameSamples; ++i)
            energy += double(samples[i]) * samples[i];
        if (std::sqrt(energy / frameSamples) > floor)
            return at;
    }
    return samples.size();
}

// The opening audio from its first sound on sets the cepstral mean, then all of it is decoded.
Status PocketSphinxLiveRecognizer::warmUp(std::size_t firstSound, LiveUpdate& update)
{
    const std::span<const int16_t> held(m_opening);
    // Exactly this much, however the audio was handed over, so the same recording is heard the same way.
    const std::span<const int16_t> spoken = firstSound < held.size() ? held.subspan(firstSound) : held;
    m_decoder->warmUp(spoken.first(std::min(spoken.size(), std::size_t(warmUpSeconds * sampleRate))));
    m_warmedUp = true;
    // Moved out before feeding, so m_opening is empty even when feed() fails.
    const std::vector<int16_t> opening = std::move(m_opening);
    m_opening.clear();
    return feed(opening, update);
}

Status PocketSphinxLiveRecognizer::feed(std::span<const int16_t> samples, LiveUpdate& update)
{
    if (!m_started) {
        if (Status failed = m_decoder->begin())
            return failed;
        m_started = true;
        // m_seconds already includes these samples: at 30 s with 2 s handed in, the stream starts
        // at 28 s, and a word the decoder puts at 0.5 s is reported at 28.5 s.
        m_streamStart = m_seconds - double(samples.size()) / sampleRate;
    }
    std::vector<PocketSphinxUtterance> closed;
    if (Status failed = m_decoder->feed(samples, closed))
        return failed;
    addClosed(closed, update);
    // Partial words carry no times, so each gets the current time as both start and end.
    for (const QString& word : m_decoder->partialWords())
        update.tentative.push_back({QLatin1Char(' ') + word, m_seconds, m_seconds});
    return std::nullopt;
}

void PocketSphinxLiveRecognizer::addClosed(const std::vector<PocketSphinxUtterance>& closed, LiveUpdate& update) const
{
    for (const PocketSphinxUtterance& phrase : closed)
        for (const PocketSphinxWord& word : phrase.words)
            update.committed.push_back({word.word, m_streamStart + word.start, m_streamStart + word.end});
}

Result<LiveUpdate> PocketSphinxLiveRecognizer::finish()
{
    LiveUpdate update;
    // A recording too short to complete the warm-up is still held here and would otherwise be
    // lost.
    if (!m_warmedUp && !m_opening.empty()) {
        if (Status failed = warmUp(firstSound(m_opening), update))
            return *failed;
    }
    if (!m_started)
        return update;
    std::vector<PocketSphinxUtterance> closed;
    if (Status failed = m_decoder->finish(closed))
        return *failed;
    addClosed(closed, update);
    // The warm-up above may have left guesses, which the words just committed replace.
    update.tentative.clear();
    // Makes the next feed() begin a new stream with its own m_streamStart; the warm-up is not
    // repeated.
    m_started = false;
    m_utteranceStart = m_seconds;
    return update;
}

void PocketSphinxLiveRecognizer::skip(double seconds)
{
    // Only the clock moves; a stream begun later takes its start from it.
    m_seconds += seconds;
}
